// Failures that end a program with the run-time error report, numbered as
// DOS numbers them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tg {

enum DosErrorNumber : int {
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    ACCESS_DENIED = 5,
    READ_PAST_END = 100,
    DISK_FULL = 101,
    DEVICE_WRITE_FAULT = 160,
    RANGE_ERROR = 201,
};

// The code location the report shows: a fixed value per failure site.
struct ErrorSite {
    std::uint16_t segment;
    std::uint16_t offset;
};

struct DosError : std::runtime_error {
    DosError(int number, ErrorSite site, std::string subject, std::string reason);
    int number;
    ErrorSite site;
    std::string subject;  // the file, port or value concerned
    std::string reason;   // the operating system's words
};

// The DOS number for a failed open, read or write of `path`. A missing file
// and a missing folder both come back as ENOENT; the folder is checked.
int dos_number_for(int err, std::string_view path);

// "Runtime error 002 at 0000:00A2." and CR LF on `screen`; one line naming
// the program, the subject and the reason on `log`.
void report_run_error(const DosError& e, std::string_view program, std::ostream& screen, std::ostream& log);

}  // namespace tg
