/*
 * Builds DosError exceptions, maps errno values from file operations to DOS numbers, and prints
 * the report: a DOS-style line on the screen stream and the underlying reason on the log.
 */
#include "platform/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ostream>

namespace tg {

DosError::DosError(int n, ErrorSite at, std::string what, std::string why)
    : std::runtime_error(what + ": " + why), number(n), site(at), subject(std::move(what)), reason(std::move(why)) {}

namespace {
bool folder_exists(std::string_view path) {
    const auto slash = path.rfind('/');
    // A bare name lives in the current folder, which is taken to exist; for "/x" the folder
    // checked is "/", not an empty string.
    if (slash == std::string_view::npos) return true;
    const std::string folder(path.substr(0, slash == 0 ? 1 : slash));
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

int dos_number_for(int err, std::string_view path) {
    switch (err) {
        case ENOENT: return folder_exists(path) ? FILE_NOT_FOUND : PATH_NOT_FOUND;
        case ENOTDIR: return PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ACCESS_DENIED;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return DISK_FULL;
        default: return ACCESS_DENIED;
    }
}

void report_run_error(const DosError& e, std::string_view program, std::ostream& screen, std::ostream& log) {
    char line[48];
    // %03d shows number 2 as 002, and %04X shows offset 0xA2 as 00A2.
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.\r\n", e.number, e.site.segment, e.site.offset);
    screen << line << std::flush;
    log << program << ": " << e.subject << ": " << e.reason << '\n' << std::flush;
}

}  // namespace tg
