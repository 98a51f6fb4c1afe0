// Finished jobs beyond the number a printer keeps are forgotten whole.
//
// libpappl 1.3.1 keeps every finished job for a minute, and its cleaning
// (_papplPrinterCleanJobsNoLock) walks a printer's finished jobs newest
// first and stops at the first one it keeps. Under steady printing the
// newest has always ended within the minute, so it forgets nothing: the
// jobs, the state file and every walk over the jobs grow with each job
// ever printed, and after a quiet minute it forgets the newest jobs and
// keeps the oldest. libpappl calls that function through its procedure
// linkage table (checked at start), so the program's definition below is
// the one called, with the printer's lock held as before. Called from the
// housekeeping each second, it forgets the oldest finished jobs beyond
// keep-jobs, then lets the library's do the rest (documents kept for
// reprinting). It reaches the job lists through
// libpappl 1.3.1's printer layout, which the build admits alone, and which
// is checked on every printer made against the public accessors: on any
// difference the library's own cleaning runs instead, and the log says so.
#include <pappl/pappl.h>

#include <atomic>
#include <ctime>

#include "tgprint/label_pictures.h"
#include "tgprint/pappl_workarounds.h"

extern "C" void _papplPrinterCleanJobsNoLock(pappl_printer_t* printer);

namespace {

// The beginning of libpappl 1.3.1's struct _pappl_printer_s, up to the job
// lists (printer-private.h).
struct PrinterLayout {
    pthread_rwlock_t rwlock;
    pappl_system_t* system;
    int printer_id;
    char *name, *dns_sd_name, *location, *geo_location, *organization, *org_unit;
    pappl_contact_t contact;
    char* resource;
    size_t resourcelen;
    char* uriname;
    ipp_pstate_t state;
    pappl_preason_t state_reasons;
    time_t state_time;
    bool is_accepting, is_stopped, is_deleted;
    char *device_id, *device_uri;
    pappl_device_t* device;
    bool device_in_use;
    char* driver_name;
    pappl_pr_driver_data_t driver_data;
    ipp_t* driver_attrs;
    int num_ready;
    ipp_t* attrs;
    time_t start_time, config_time, status_time;
    char* print_group;
    gid_t print_gid;
    int num_supply;
    pappl_supply_t supply[PAPPL_MAX_SUPPLY];
    pappl_job_t* processing_job;
    bool hold_new_jobs;
    int max_active_jobs, max_completed_jobs, max_preserved_jobs;
    cups_array_t *active_jobs, *all_jobs, *completed_jobs;
};

PrinterLayout& layout(pappl_printer_t* printer) { return *reinterpret_cast<PrinterLayout*>(printer); }

enum class Layout { Unchecked, Known, Differs };
std::atomic<Layout> printer_layout{Layout::Unchecked};

using CleanJobs = void (*)(pappl_printer_t*);
using ConfigChanged = void (*)(pappl_system_t*);

}  // namespace

void tg::check_printer_layout(pappl_printer_t* printer) {
    const PrinterLayout& p = layout(printer);
    const bool same = p.system == papplPrinterGetSystem(printer) && p.printer_id == papplPrinterGetID(printer) &&
                      p.max_active_jobs == papplPrinterGetMaxActiveJobs(printer) &&
                      p.max_completed_jobs == papplPrinterGetMaxCompletedJobs(printer) &&
                      int(cupsArrayCount(p.all_jobs)) == papplPrinterGetNumberOfJobs(printer) &&
                      int(cupsArrayCount(p.active_jobs)) == papplPrinterGetNumberOfActiveJobs(printer) &&
                      int(cupsArrayCount(p.completed_jobs)) == papplPrinterGetNumberOfCompletedJobs(printer);
    if (same) {
        Layout unchecked = Layout::Unchecked;
        printer_layout.compare_exchange_strong(unchecked, Layout::Known);
        return;
    }
    printer_layout = Layout::Differs;
    papplLog(papplPrinterGetSystem(printer), PAPPL_LOGLEVEL_ERROR,
             "This libpappl's printers are not laid out as libpappl 1.3.1's: finished jobs are cleaned by the library alone, "
             "which keeps them all while printers are busy.");
}

std::string tg::old_jobs_missing() {
    const auto* ours = reinterpret_cast<const void*>(&_papplPrinterCleanJobsNoLock);
    if (stands_in_front("_papplPrinterCleanJobsNoLock", ours) && pappl_calls_through_plt("_papplPrinterCleanJobsNoLock") &&
        pappl_private<ConfigChanged>("_papplSystemConfigChanged")) {
        return {};
    }
    return "this libpappl does not let tgprint clean finished jobs (_papplPrinterCleanJobsNoLock), which it must to keep a server's memory flat";
}

// Set while forget_finished_jobs cleans; and the jobs forgotten then.
thread_local bool forgetting = false;
thread_local int forgotten = 0;

// The state is saved again without the jobs forgotten.
void tg::forget_finished_jobs(pappl_system_t* system) {
    static const auto changed = pappl_private<ConfigChanged>("_papplSystemConfigChanged");
    forgetting = true;
    forgotten = 0;
    papplSystemCleanJobs(system);
    forgetting = false;
    if (forgotten) changed(system);
}

// Called by libpappl with the printer's lock held for writing. The finished
// jobs are newest first; removing one from all_jobs frees it and its
// document, and its thumbnail goes with it. The request that made a job
// reads it for a moment after handing it to the printer, so a job that
// ended this second stays until the next clean, a second later.
extern "C" void _papplPrinterCleanJobsNoLock(pappl_printer_t* printer) {
    static const auto next = tg::next_definition<CleanJobs>("_papplPrinterCleanJobsNoLock");
    if (forgetting && printer_layout == Layout::Known) {
        PrinterLayout& p = layout(printer);
        const std::time_t now = std::time(nullptr);
        for (int at = int(cupsArrayCount(p.completed_jobs)) - 1; at >= 0 && p.max_completed_jobs > 0; --at) {
            if (int(cupsArrayCount(p.completed_jobs)) <= p.max_completed_jobs) break;
            auto* job = static_cast<pappl_job_t*>(cupsArrayIndex(p.completed_jobs, at));
            if (papplJobGetTimeCompleted(job) >= now) continue;
            tg::remove_thumbnail(job);
            cupsArrayRemove(p.completed_jobs, job);
            cupsArrayRemove(p.all_jobs, job);
            ++forgotten;
        }
    }
    next(printer);
}
