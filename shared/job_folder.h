// The job folder that the label program (or tgjob) writes and a driver
// reads. Writers and readers agree through an advisory lock on the folder:
// a writer holds it alone while it replaces the job files, readers share it
// while they read them, so a driver never reads half of a change. A
// replacement that was cut short (the writer killed between two renames) is
// finished by the next one to take the lock, so the job is always the old
// one or the new one, whole.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_error.h"

namespace tg {

struct JobFile {
    std::string name;  // inside the folder
    std::string data;
};

// Replaces the files of the job in `folder` with `files`, as one change.
// Every new file is written completely before any old one is replaced; a
// failure while writing them leaves the old job whole and no new file
// behind; a failure once the change is decided (a rename) leaves it decided,
// to be finished by the next writer or reader. Throws DosError.
void replace_job_files(const std::string& folder, const std::vector<JobFile>& files, ErrorSite site);

// Called after each step of replace_job_files (a file written, the mark
// made, a file renamed): tests stop a rewrite there. Nothing by default.
extern void (*after_job_step)();

// While it lives, the job in `folder` stays as it is: held by a driver
// while it reads the job files. A folder that cannot be locked (no such
// folder, no read access) is read without the lock. A replacement that was
// cut short is finished first; one that cannot be finished (a rename fails)
// throws DosError and stays decided for the next try.
class JobReadLock {
public:
    JobReadLock(const std::string& folder, ErrorSite site);
    ~JobReadLock();
    JobReadLock(const JobReadLock&) = delete;
    JobReadLock& operator=(const JobReadLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace tg
