#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace tg {

std::string reason_for(int err) { return std::strerror(err); }

namespace {

[[noreturn]] void fail(int err, const std::string& path, ErrorSite site) {
    throw DosError(dos_number_for(err, path), site, path, reason_for(err));
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path, ErrorSite site) : path_(path), site_(site) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(errno, path, site);
    // A folder opens for reading here, but is no file to read, as on DOS.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fail(EISDIR, path, site);
    }
}

ReadOnlyFile ReadOnlyFile::standard_input(ErrorSite site) { return ReadOnlyFile("standard input", site, ::dup(STDIN_FILENO)); }

ReadOnlyFile::~ReadOnlyFile() { ::close(fd_); }

std::uint64_t ReadOnlyFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(errno, path_, site_);
    return std::uint64_t(st.st_size);
}

bool ReadOnlyFile::is_regular() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

std::size_t ReadOnlyFile::read_at(std::uint64_t offset, char* into, std::size_t want) const {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd_, into + got, want - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, path_, site_);
        if (n == 0) break;
        got += std::size_t(n);
    }
    return got;
}

// Plain reads, not positioned ones, so that pipes and devices work too;
// through a buffer, so that many small reads cost few system calls, while a
// large read goes straight to the caller.
std::size_t ReadOnlyFile::read_next(char* into, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
        if (buffered_.empty() && want - got >= BUFFER_SIZE) {
            const std::size_t n = read_some(into + got, want - got);
            if (n == 0) break;
            got += n;
            continue;
        }
        if (buffered_.empty()) {
            buffer_.resize(BUFFER_SIZE);
            const std::size_t n = read_some(buffer_.data(), buffer_.size());
            if (n == 0) break;
            buffered_ = std::string_view(buffer_.data(), n);
        }
        const std::size_t take = std::min(want - got, buffered_.size());
        std::memcpy(into + got, buffered_.data(), take);
        buffered_.remove_prefix(take);
        got += take;
    }
    return got;
}

std::size_t ReadOnlyFile::read_some(char* into, std::size_t want) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, want);
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) fail(errno, path_, site_);
    }
}

std::string read_record(const std::string& path, std::size_t size, ErrorSite site) {
    const ReadOnlyFile file(path, site);
    std::string record(size, '\0');
    if (file.read_at(0, record.data(), size) < size) {
        throw DosError(READ_PAST_END, site, path, "file is shorter than one record of " + std::to_string(size) + " bytes");
    }
    return record;
}

namespace {

// Memory not yet touched is filled a page at a time on first use; for many
// megabytes, 2 MB pages cost far fewer faults than 4 KB ones.
void ask_for_large_pages(char* at, std::size_t size) {
    constexpr std::uintptr_t LARGE_PAGE = 2 << 20;
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(at) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(at) + size) & ~(LARGE_PAGE - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

std::string read_rest(ReadOnlyFile& file, std::size_t most) {
    // Read straight into the string, which starts at the file's size (a
    // pipe's is 0) and doubles: a list can be many megabytes.
    constexpr std::size_t FIRST_SIZE = 1 << 16;
    const std::size_t cap = most + 1;
    std::string data;
    data.reserve(std::size_t(std::min<std::uint64_t>(file.size() + FIRST_SIZE, cap)));
    ask_for_large_pages(data.data(), data.capacity());
    data.resize(data.capacity());
    std::size_t have = 0;
    while (have < cap) {
        if (have == data.size()) data.resize(data.size() + std::min(data.size(), cap - data.size()));
        const std::size_t n = file.read_next(data.data() + have, data.size() - have);
        if (n == 0) break;
        have += n;
    }
    data.resize(have);
    return data;
}

namespace {

// A pipe's bytes copied into a file no folder lists, so that they can be
// mapped like any file's; -1 when no such file can be made.
int spooled(ReadOnlyFile& file) {
    const char* tmp = std::getenv("TMPDIR");
    const int fd = ::open(tmp && *tmp ? tmp : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    char buffer[1 << 16];
    for (std::size_t n; (n = file.read_next(buffer, sizeof buffer)) > 0;) {
        for (std::size_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                const int err = w < 0 ? errno : ENOSPC;
                ::close(fd);
                throw DosError(dos_number_for(err, tmp && *tmp ? tmp : "/tmp"), ErrorSite{0x0001, 0x0310}, file.path(),
                               "it could not be kept while read: " + reason_for(err));
            }
            done += std::size_t(w);
        }
    }
    return fd;
}

}  // namespace

SequentialText::SequentialText(ReadOnlyFile& file) {
    int fd = file.is_regular() ? file.descriptor() : spooled(file);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* at = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            ::madvise(at, std::size_t(st.st_size), MADV_SEQUENTIAL);
            mapped_ = at;
            mapped_size_ = std::size_t(st.st_size);
            bytes_ = std::string_view(static_cast<const char*>(at), mapped_size_);
        }
    }
    if (fd >= 0 && fd != file.descriptor()) ::close(fd);  // the mapping keeps the file
    if (mapped_ || (fd >= 0 && !file.is_regular())) return;
    owned_ = read_rest(file);
    bytes_ = owned_;
}

SequentialText::~SequentialText() {
    if (mapped_) ::munmap(mapped_, mapped_size_);
}

void SequentialText::let_go_before(std::size_t offset) {
    if (!mapped_) return;
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(offset, mapped_size_) / page * page;
    if (end > 0) ::madvise(mapped_, end, MADV_DONTNEED);
}

std::string read_whole_file(const std::string& path, ErrorSite site) {
    ReadOnlyFile file(path, site);
    return read_rest(file);
}

namespace {

// A new empty file beside `path` under a name no other file has; -1 and
// errno on failure.
int create_temp_beside(const std::string& path, std::string& temp) {
    static unsigned counter = 0;
    const std::string stem = path + ".tmp" + std::to_string(::getpid()) + "-";
    for (;;) {
        temp = stem + std::to_string(counter++);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
}

}  // namespace

bool has_extension(std::string_view path, std::string_view extension) {
    return !extension.empty() && path.size() >= extension.size() &&
           ::strncasecmp(path.data() + path.size() - extension.size(), extension.data(), extension.size()) == 0;
}

bool is_device_or_fifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

OutputFile::OutputFile(std::string path, ErrorSite site, int fd) : path_(std::move(path)), site_(site), fd_(fd) {}

OutputFile::OutputFile(const std::string& path, ErrorSite site) : path_(path), site_(site) {
    // Past a file-size limit the write fails with EFBIG and takes the
    // ordinary error path, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    fd_ = is_device_or_fifo(path) ? ::open(path.c_str(), O_WRONLY | O_CLOEXEC) : create_temp_beside(path, temp_);
    // Report the target's own name: that is the file the user asked for.
    if (fd_ < 0) fail(errno, path, site);
}

OutputFile OutputFile::standard_output(const std::string& name, ErrorSite site) {
    std::signal(SIGXFSZ, SIG_IGN);
    OutputFile out(name, site, STDOUT_FILENO);
    out.owns_fd_ = false;
    return out;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), site_(other.site_), fd_(other.fd_), owns_fd_(other.owns_fd_) {
    other.fd_ = -1;
    other.temp_.clear();
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && owns_fd_) ::close(fd_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, path_, site_);
        bytes.remove_prefix(std::size_t(n));
    }
}

void OutputFile::commit() {
    const int fd = fd_;
    fd_ = -1;
    if (owns_fd_ && ::close(fd) != 0) fail(errno, path_, site_);
    if (temp_.empty()) return;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno, path_, site_);
    temp_.clear();
}

void write_file_whole(const std::string& path, std::string_view data, ErrorSite site) {
    OutputFile out(path, site);
    out.write(data);
    out.commit();
}

}  // namespace tg
