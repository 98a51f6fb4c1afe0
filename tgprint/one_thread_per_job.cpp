// PAPPL 1.3 asks whether a printer is busy before it takes the printer's
// lock, and a job it starts is marked as printing only once the job's thread
// runs: a job that arrives just as another one ends can be started twice, or
// next to the one printing, and two threads then write to one device at once.
// Every thread the process starts comes through here, and a printer has one
// job thread at a time: a job thread asked for while another one prints on
// that printer is not started (PAPPL detaches the thread it asked for, so
// one that does nothing stands in), and the printer looks for waiting jobs
// again when the printing one ends.
#include <dlfcn.h>
#include <pappl/pappl.h>
#include <pthread.h>

#include <map>
#include <mutex>

namespace {

using StartRoutine = void* (*)(void*);

template <class Function>
Function pappl_function(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

StartRoutine process_job() {
    static const auto process = pappl_function<StartRoutine>("_papplJobProcess");
    return process;
}

struct JobThread {
    pthread_t thread;
    bool missed;  // a job was asked to start meanwhile
};

std::mutex threads_lock;
std::map<pappl_printer_t*, JobThread> job_threads;

void* run_job(void* job) {
    pappl_printer_t* printer = papplJobGetPrinter(static_cast<pappl_job_t*>(job));
    process_job()(job);
    bool missed = false;
    {
        const std::lock_guard lock(threads_lock);
        const auto mine = job_threads.find(printer);
        if (mine != job_threads.end() && pthread_equal(mine->second.thread, pthread_self())) {
            missed = mine->second.missed;
            job_threads.erase(mine);
        }
    }
    static const auto check_jobs = pappl_function<void (*)(pappl_printer_t*)>("_papplPrinterCheckJobs");
    if (missed) check_jobs(printer);
    return nullptr;
}

void* nothing(void*) { return nullptr; }

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, StartRoutine start, void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, StartRoutine, void*);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (start != process_job()) return create(thread, attr, start, arg);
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
