// Record files: read one record from the start of a file, write a file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace tg {

// A file opened for reading only. Reads never fail at the end of the file:
// they return what there was.
class ReadOnlyFile {
public:
    // Throws DosError (2, 3 or 5) when the file cannot be opened.
    ReadOnlyFile(const std::string& path, ErrorSite site);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const;
    // Up to `want` bytes from byte `offset` on.
    std::size_t read_at(std::uint64_t offset, char* into, std::size_t want) const;
    // Up to `want` bytes from where the last read_next ended (the start at
    // first); works on pipes too.
    std::size_t read_next(char* into, std::size_t want);

private:
    std::string path_;
    ErrorSite site_;
    int fd_ = -1;
    static constexpr std::size_t BUFFER_SIZE = 1 << 16;
    std::string buffer_;
    std::string_view buffered_;
};

// Opens `path` for reading only and returns its first `size` bytes. Throws
// DosError: 2, 3 or 5 when it cannot be opened or read, 100 when shorter.
std::string read_record(const std::string& path, std::size_t size, ErrorSite site);

// Returns the whole file, opened for reading only. Throws DosError.
std::string read_whole_file(const std::string& path, ErrorSite site);

// Writes `data` to a temporary file beside `path` and renames it over
// `path`, so that a failure leaves no half-written file and an existing one
// unchanged. Throws DosError: 3 or 5 when it cannot be created, 101 when the
// disk is full.
void write_file_whole(const std::string& path, std::string_view data, ErrorSite site);

// Creates a new empty file beside `path` under a name no other file has,
// with the permissions a new file gets; returns its descriptor (-1 and
// errno on failure) and sets `temp` to its name.
int create_temp_beside(const std::string& path, std::string& temp);

// The operating system's words for errno `err`.
std::string reason_for(int err);

}  // namespace tg
