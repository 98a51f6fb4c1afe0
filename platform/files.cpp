#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tg {

std::string reason_for(int err) { return std::strerror(err); }

namespace {

[[noreturn]] void fail(int err, const std::string& path, ErrorSite site) {
    throw DosError(dos_number_for(err, path), site, path, reason_for(err));
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int open_for_reading(const std::string& path, ErrorSite site) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(errno, path, site);
    return fd;
}

// Reads until `want` bytes or the end of the file; returns what it got.
std::size_t read_fully(int fd, char* into, std::size_t want, const std::string& path, ErrorSite site) {
    std::size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, into + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, path, site);
        if (n == 0) break;
        got += std::size_t(n);
    }
    return got;
}

}  // namespace

std::string read_record(const std::string& path, std::size_t size, ErrorSite site) {
    Fd fd(open_for_reading(path, site));
    std::string record(size, '\0');
    if (read_fully(fd.get(), record.data(), size, path, site) < size) {
        throw DosError(READ_PAST_END, site, path, "file is shorter than one record of " + std::to_string(size) + " bytes");
    }
    return record;
}

std::string read_whole_file(const std::string& path, ErrorSite site) {
    Fd fd(open_for_reading(path, site));
    std::string data;
    char chunk[65536];
    for (;;) {
        const std::size_t n = read_fully(fd.get(), chunk, sizeof chunk, path, site);
        data.append(chunk, n);
        if (n < sizeof chunk) return data;
    }
}

void write_file_whole(const std::string& path, std::string_view data, ErrorSite site) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        const int err = errno;
        // Report the target's own name: that is the file the user asked for.
        fail(err, path, site);
    }
    int err = 0;
    for (std::size_t done = 0; done < data.size() && err == 0;) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else done += std::size_t(n);
    }
    if (err == 0) {
        // Keep the mode a newly created file would get, not mkstemp's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        fail(err, path, site);
    }
}

}  // namespace tg
