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
    // Standard input, read as it comes.
    static ReadOnlyFile standard_input(ErrorSite site);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t size() const;
    bool is_regular() const;
    int descriptor() const { return fd_; }
    // Up to `want` bytes from byte `offset` on.
    std::size_t read_at(std::uint64_t offset, char* into, std::size_t want) const;
    // Up to `want` bytes from where the last read_next ended (the start at
    // first); works on pipes too.
    std::size_t read_next(char* into, std::size_t want);

private:
    ReadOnlyFile(std::string path, ErrorSite site, int fd) : path_(std::move(path)), site_(site), fd_(fd) {}
    std::size_t read_some(char* into, std::size_t want);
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

// What is left to read of `file` (a file, pipe or standard input), but no
// more than `most` + 1 bytes, so a caller with a limit can tell it was passed.
std::string read_rest(ReadOnlyFile& file, std::size_t most = SIZE_MAX - 1);

// A file read once or twice from front to back, as long lists are: a
// regular file is mapped, and what has been read can be let go again, so
// that the memory it takes stays small however long the file; a pipe or
// standard input is first copied to an unnamed temporary file and mapped
// the same way.
class SequentialText {
public:
    // Throws DosError when it cannot be opened or read.
    SequentialText(ReadOnlyFile& file);
    ~SequentialText();
    SequentialText(const SequentialText&) = delete;
    SequentialText& operator=(const SequentialText&) = delete;
    std::string_view bytes() const { return bytes_; }
    // The bytes before `offset` are not needed for now; read again, they
    // come back from the file.
    void let_go_before(std::size_t offset);

private:
    std::string owned_;
    void* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
    std::string_view bytes_;
};

// Returns the whole file, opened for reading only. Throws DosError.
std::string read_whole_file(const std::string& path, ErrorSite site);

// A file being written, whole or not at all. A regular file, or a name no
// file has yet, is written to a temporary file beside it that commit()
// renames over it: a failed run leaves no half-written file and an existing
// one unchanged. A device, fifo or socket is opened and written directly,
// since renaming over it would replace it with a plain file.
class OutputFile {
public:
    // Throws DosError: 3 or 5 when it cannot be created or opened.
    OutputFile(const std::string& path, ErrorSite site);
    // Standard output, written directly; reported as `name`.
    static OutputFile standard_output(const std::string& name, ErrorSite site);
    // Without commit(), the temporary file is removed.
    ~OutputFile();
    OutputFile(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    const std::string& path() const { return path_; }
    // Throws DosError: 101 when the disk is full or the file too large.
    void write(std::string_view bytes);
    // Closes the file and puts it in place. Throws DosError.
    void commit();

private:
    OutputFile(std::string path, ErrorSite site, int fd);
    std::string path_;
    std::string temp_;  // empty when written directly
    ErrorSite site_;
    int fd_ = -1;
    bool owns_fd_ = true;
};

// True when `path` ends in `extension` (".ICN"), in capitals or small
// letters; false for an empty extension.
bool has_extension(std::string_view path, std::string_view extension);

// True when `path` is a device, fifo or socket: an OutputFile writes to it
// directly instead of through a temporary file.
bool is_device_or_fifo(const std::string& path);

// Writes `data` as the whole of `path`, through an OutputFile.
void write_file_whole(const std::string& path, std::string_view data, ErrorSite site);

// The operating system's words for errno `err`.
std::string reason_for(int err);

}  // namespace tg
