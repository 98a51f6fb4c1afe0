/*
 * Turns a port number or a path into a PortSink that opens nothing until its first write.
 * printer_port builds an LptPort from TG_LPT1 or TG_LPT2, or from the default LPT1.PRN or LPT2.PRN
 * file, and file_port builds a FilePort that leaves its writing and putting in place to
 * OutputFile. Each write() calls open() first. close() ends the use and reports a failed command
 * or a failed close as a DosError. LptPort writes straight to a descriptor: one from popen for a
 * target that starts with '|', or one from open in append mode for any other target.
 */
#include "platform/ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace tg {

namespace {

constexpr ErrorSite AT_PORT_OPEN{0x0001, 0x01A4};
constexpr ErrorSite AT_PORT_WRITE{0x0001, 0x01E9};
constexpr ErrorSite AT_PORT_CLOSE{0x0001, 0x0232};

// Number 0 reads TG_LPT1 and any other number reads TG_LPT2. An unset variable gives the empty
// string, which callers treat as the default file.
std::string port_setting(int number) {
    const char* value = std::getenv(number == 0 ? "TG_LPT1" : "TG_LPT2");
    return value ? value : "";
}

class LptPort : public PortSink {
public:
    LptPort(int number, std::string target, bool default_file)
        : name_(number == 0 ? "LPT1" : "LPT2"), target_(std::move(target)), default_file_(default_file) {}
    ~LptPort() override {
        if (pipe_) ::pclose(pipe_);
        if (fd_ >= 0) ::close(fd_);
    }

    void open() override {
        if (fd_ < 0) open_target();
    }

    void write(std::string_view bytes) override {
        open();
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail_write(errno);
            bytes.remove_prefix(std::size_t(n));
        }
    }

    void close() override {
        if (pipe_) {
            const int status = ::pclose(pipe_);
            pipe_ = nullptr;
            fd_ = -1;
            // Only an exit code of 0 counts as success, so a command ended by a signal also fails,
            // as does one that pclose could not wait for. pipe_ and fd_ are cleared before the
            // throw, so the destructor does not close them a second time.
            if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                throw DosError(DEVICE_WRITE_FAULT, AT_PORT_CLOSE, subject(), command_failure(status));
            }
        } else if (fd_ >= 0) {
            const int rc = ::close(fd_);
            fd_ = -1;
            if (rc != 0) fail_write(errno);
        }
    }

private:
    bool is_command() const { return !target_.empty() && target_[0] == '|'; }
    std::string subject() const { return name_ + " (" + target_ + ")"; }

    void open_target() {
        // Past a file-size limit a write fails with EFBIG, reported as a full
        // disk, instead of the signal ending the run without its report.
        std::signal(SIGXFSZ, SIG_IGN);
        if (is_command()) {
            // A command that quits early must give an error, not kill us.
            std::signal(SIGPIPE, SIG_IGN);
            std::fflush(nullptr);
            // The command is whatever follows the '|', run by the shell: "|lpr" runs "lpr". fd_ is
            // the pipe's own descriptor, so write() bypasses the FILE buffer.
            pipe_ = ::popen(target_.c_str() + 1, "we");
            if (!pipe_) throw DosError(DEVICE_WRITE_FAULT, AT_PORT_OPEN, subject(), reason_for(errno));
            fd_ = ::fileno(pipe_);
            return;
        }
        // Only the default port file gets the link check. A path named in the environment variable
        // is followed as given.
        fd_ = ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (default_file_ ? no_planted_link() : 0), 0666);
        if (fd_ < 0) {
            const int err = errno;
            if (err == ELOOP) throw planted_link();
            // Printer devices belong to the lp group: say how to join it.
            const std::string hint = err == EACCES && target_.rfind("/dev/", 0) == 0
                                         ? "; printers belong to the lp group: sudo usermod -aG lp $USER, then log in again"
                                         : "";
            throw DosError(dos_number_for(err, target_), AT_PORT_OPEN, subject(), reason_for(err) + hint);
        }
    }

    // The port file in the current folder is followed through a link only
    // when the link is the user's own: in a folder others can write to, a
    // link of theirs would have the output appended to a file they chose.
    int no_planted_link() const {
        struct stat st {};
        // When the name is not a link, or does not exist at all, this returns O_NOFOLLOW. A link
        // made between this check and open() then makes open fail with ELOOP, which open_target
        // reports as planted_link().
        if (::lstat(target_.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return O_NOFOLLOW;
        if (st.st_uid != ::geteuid()) throw planted_link();
        return 0;
    }
    DosError planted_link() const {
        return DosError(ACCESS_DENIED, AT_PORT_OPEN, subject(),
                        "a link that another account made; remove it, or name the port in TG_" + name_);
    }

    [[noreturn]] void fail_write(int err) const {
        // ENOSPC, EFBIG and EDQUOT all mean the bytes had no room, so they share DISK_FULL. Any
        // other error counts as a device fault.
        const int number = (err == ENOSPC || err == EFBIG || err == EDQUOT) ? DISK_FULL : DEVICE_WRITE_FAULT;
        throw DosError(number, AT_PORT_WRITE, subject(), reason_for(err));
    }

    static std::string command_failure(int status) {
        if (status != -1 && WIFEXITED(status)) return "command ended with exit code " + std::to_string(WEXITSTATUS(status));
        if (status != -1 && WIFSIGNALED(status)) return "command ended by signal " + std::to_string(WTERMSIG(status));
        return "command could not be run";
    }

    std::string name_;
    std::string target_;
    bool default_file_;
    int fd_ = -1;
    FILE* pipe_ = nullptr;
};

class FilePort : public PortSink {
public:
    explicit FilePort(std::string path) : path_(std::move(path)) {}
    void open() override {
        // "-" writes to standard output, and any other path goes through a temporary file. The
        // file is made only once, so later writes add to the same one.
        if (!file_) file_.emplace(path_ == "-" ? OutputFile::standard_output("standard output", AT_PORT_OPEN) : OutputFile(path_, AT_PORT_OPEN));
    }
    void write(std::string_view bytes) override {
        open();
        file_->write(bytes);
    }
    void close() override {
        // If commit() throws, file_ is kept, and its destructor later removes the temporary file.
        // After a successful close, the next write opens a fresh OutputFile, and its commit
        // replaces the file again.
        if (file_) file_->commit();
        file_.reset();
    }

private:
    std::string path_;
    std::optional<OutputFile> file_;
};

}  // namespace

std::unique_ptr<PortSink> file_port(const std::string& path) { return std::make_unique<FilePort>(path); }

std::string port_target(int number) {
    std::string target = port_setting(number);
    return target.empty() ? (number == 0 ? "LPT1.PRN" : "LPT2.PRN") : target;
}

std::unique_ptr<PortSink> printer_port(int number) {
    // The link check is asked for only when no variable is set, which is exactly when the target
    // is the default file.
    return std::make_unique<LptPort>(number, port_target(number), port_setting(number).empty());
}

}  // namespace tg
