// libpappl 1.3 (checked with Debian's 1.3.1) asks whether a printer is busy
// before it takes the printer's lock, and a job it starts is marked as
// printing only once the job's thread runs: a job that arrives just as
// another one ends can be started twice, or next to the one printing, and
// two threads then write to one device at once. PAPPL offers no public way
// to start jobs otherwise, so every thread the process starts comes through
// here, and a printer has one job thread at a time: a job thread asked for
// while another one prints on that printer is not started (PAPPL detaches
// the thread it asked for, so one that does nothing stands in), and the
// printer looks for waiting jobs again when the printing one ends.
// This knows PAPPL's job thread by its start routine, _papplJobProcess, and
// looks for waiting jobs with _papplPrinterCheckJobs, both exported by
// libpappl 1.3 in no header; later versions dropped the second. A libpappl
// without either stops the program at its start (pappl_workarounds_missing):
// without them this would let jobs start twice again, or call nothing.
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <pthread.h>

#include <map>
#include <mutex>
#include <string>

#include "tgprint/pappl_workarounds.h"

namespace {

using StartRoutine = void* (*)(void*);

using CheckJobs = void (*)(pappl_printer_t*);

StartRoutine process_job() {
    static const auto process = tg::pappl_private<StartRoutine>("_papplJobProcess");
    return process;
}

CheckJobs check_jobs() {
    static const auto check = tg::pappl_private<CheckJobs>("_papplPrinterCheckJobs");
    return check;
}

struct JobThread {
    pthread_t thread;
    bool missed;  // a job was asked to start meanwhile
};

std::mutex threads_lock;
std::map<pappl_printer_t*, JobThread> job_threads;

// A job cancelled between the moment it was chosen and its thread's start
// is already finished (cancelled, its document gone): the framework would
// mark it as printing again, open the device for it and end it "aborted",
// listing it twice among the finished jobs. Its thread does nothing, and
// the printer looks for the next job.
bool finished_before_start(pappl_job_t* job) { return papplJobGetState(job) >= IPP_JSTATE_CANCELED; }

void* run_job(void* arg) {
    auto* job = static_cast<pappl_job_t*>(arg);
    pappl_printer_t* printer = papplJobGetPrinter(job);
    // The thread that chose the job holds the printer's lock until this
    // thread runs; a cancel waiting for it has then had its turn.
    (void)papplPrinterGetState(printer);
    bool missed = false;
    if (finished_before_start(job)) missed = true;
    else process_job()(job);
    {
        const std::lock_guard lock(threads_lock);
        const auto mine = job_threads.find(printer);
        if (mine != job_threads.end() && pthread_equal(mine->second.thread, pthread_self())) {
            missed = missed || mine->second.missed;
            job_threads.erase(mine);
        }
    }
    if (missed && check_jobs()) check_jobs()(printer);
    return nullptr;
}

void* nothing(void*) { return nullptr; }

}  // namespace

std::string tg::job_threads_missing() {
    for (const char* name : {"_papplJobProcess", "_papplPrinterCheckJobs"}) {
        if (!pappl_private<void*>(name)) {
            return std::string("this libpappl has no ") + name + ", which tgprint needs to start one job at a time on a printer";
        }
    }
    return {};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, StartRoutine start, void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, StartRoutine, void*);
    static const auto create = tg::next_definition<Create>("pthread_create");
    if (!process_job() || start != process_job()) return create(thread, attr, start, arg);
    pappl_printer_t* printer = papplJobGetPrinter(static_cast<pappl_job_t*>(arg));
    const std::lock_guard lock(threads_lock);
    // The job thread of the printer may start the next job as it ends.
    const auto running = job_threads.find(printer);
    if (running != job_threads.end() && !pthread_equal(running->second.thread, pthread_self())) {
        running->second.missed = true;
        return create(thread, attr, nothing, nullptr);
    }
    const int failed = create(thread, attr, run_job, arg);
    if (!failed) job_threads[printer] = JobThread{*thread, false};
    return failed;
}
