#include "shared/job_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/files.h"
#include "shared/job_records.h"

namespace tg {

void (*after_job_step)() = [] {};

namespace {

// Names the files that a replacement has staged; while it exists, the
// replacement is decided and only its renames may be missing.
constexpr const char* COMMIT_MARK = ".tgjob-commit";
constexpr const char* STAGED = ".new";

std::string in(const std::string& folder, const std::string& name) { return folder + "/" + name; }

int open_folder(const std::string& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void lock(int fd, int how) {
    while (::flock(fd, how) != 0 && errno == EINTR) {
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Writes `data` to `path`, replacing what was there; errno on failure.
int write_plain(const std::string& path, const std::string& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    for (std::size_t done = 0; done < data.size() && err == 0;) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno != EINTR) err = errno;
        if (n > 0) done += std::size_t(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

// Renames the staged files that the commit mark names into place, then
// removes the mark. Runs with the lock held alone. A rename or a read of the
// mark that fails keeps the mark and what is still staged, so the next one
// to take the lock finishes the change; the failure is thrown, since the job
// in place is not yet the decided one.
void finish_replacement(const std::string& folder, ErrorSite site) {
    const std::string mark = in(folder, COMMIT_MARK);
    if (!exists(mark)) return;  // nothing was decided
    const std::string names = read_whole_file(mark, site);
    for (std::size_t at = 0, end; at < names.size(); at = end + 1) {
        end = names.find('\n', at);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(at, end - at);
        const std::string staged = in(folder, name + STAGED), target = in(folder, name);
        if (name.empty() || !exists(staged)) continue;  // renamed before
        if (::rename(staged.c_str(), target.c_str()) != 0) {
            const int err = errno;
            throw DosError(dos_number_for(err, target), site, target,
                           reason_for(err) + " (the new job waits beside it, put in place by the next run)");
        }
        after_job_step();
    }
    ::unlink(mark.c_str());
}

// Staged files without a mark belong to a rewrite that was stopped before
// it was decided: they are no part of any job.
void remove_staged(const std::string& folder) {
    for (const auto name : {CNF_FILENAME, LABEL_FILENAME, ICON_FILENAME}) {
        ::unlink(in(folder, std::string(name) + STAGED).c_str());
    }
}

class FolderLock {
public:
    FolderLock(const std::string& folder, ErrorSite site) : fd_(open_folder(folder)) {
        if (fd_ < 0) throw DosError(dos_number_for(errno, folder + "/"), site, folder, reason_for(errno));
        lock(fd_, LOCK_EX);
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace

void replace_job_files(const std::string& folder, const std::vector<JobFile>& files, ErrorSite site) {
    // Past a file-size limit the write fails with EFBIG instead of a signal.
    std::signal(SIGXFSZ, SIG_IGN);
    const FolderLock held(folder, site);
    finish_replacement(folder, site);
    remove_staged(folder);
    const auto drop_staged = [&] {
        for (const auto& f : files) ::unlink(in(folder, f.name + STAGED).c_str());
    };
    std::string names;
    for (const auto& f : files) {
        const std::string staged = in(folder, f.name + STAGED);
        if (const int err = write_plain(staged, f.data); err != 0) {
            drop_staged();
            throw DosError(dos_number_for(err, staged), site, in(folder, f.name), reason_for(err));
        }
        names += f.name + "\n";
        after_job_step();
    }
    // The mark appears whole or not at all: from here on the change is made.
    try {
        write_file_whole(in(folder, COMMIT_MARK), names, site);
    } catch (const DosError&) {
        drop_staged();
        throw;
    }
    after_job_step();
    finish_replacement(folder, site);
}

JobReadLock::JobReadLock(const std::string& folder, ErrorSite site) : fd_(open_folder(folder)) {
    if (fd_ < 0) return;
    lock(fd_, LOCK_SH);
    if (!exists(in(folder, COMMIT_MARK))) return;
    // A replacement was cut short: finish it first, holding the lock alone.
    lock(fd_, LOCK_EX);
    try {
        finish_replacement(folder, site);
    } catch (const DosError&) {
        ::close(fd_);
        throw;
    }
    lock(fd_, LOCK_SH);
}

JobReadLock::~JobReadLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tg
