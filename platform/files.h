// Record files: read one record from the start of a file, write a file whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos_error.h"

namespace tg {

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

// The operating system's words for errno `err`.
std::string reason_for(int err);

}  // namespace tg
