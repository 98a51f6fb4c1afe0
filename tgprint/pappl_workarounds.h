// What tgprint does where libpappl 1.3 has a fault or no public way, each in
// a file of its own that says which fault and which versions have it:
//   device_schemes.cpp      PAPPL's USB, DNS-SD and SNMP devices beside tgprint's own
//   one_thread_per_job.cpp  a job started twice on one printer
//   request_gate.cpp        requests the framework serves unasked, and its two
//                           lock orders (through libcups's public request
//                           readers, which the program defines in front of
//                           libcups's; checked at start by guard_every_request)
//                           and the main loop's own cleaning of old jobs
//                           (papplSystemCleanJobs, which libpappl calls
//                           through its procedure linkage table)
//   forget_old_jobs.cpp     finished jobs kept for ever while a printer is
//                           busy (through _papplPrinterCleanJobsNoLock, which
//                           libpappl calls through its procedure linkage
//                           table, and libpappl 1.3.1's printer layout)
//   avahi_stand_ins.cpp     browsing without an Avahi daemon, a daemon that
//                           restarts, and the pdl TXT key cut in a format
//                           (through Avahi's functions, defined in front)
//   everywhere_attributes.cpp  copies-supported and the URIs of a client on
//                           the machine, which PAPPL answers short (through
//                           libcups's ippAddRange, ippAddString and
//                           ippAddStrings, defined in front of libcups's)
//   printer_state_message.cpp  "Stopped." for a printer that cannot be
//                           reached (through _papplPrinterCopyAttributesNoLock,
//                           which libpappl calls through its procedure
//                           linkage table)
//   page_mending.cpp        web pages without a language, landmarks or names
//                           for their pictures, links and fields (through
//                           libcups's httpWrite2, defined in front of it)
// Each needs functions that libpappl exports without declaring them. The
// build admits PAPPL 1.3.1 only (CMakeLists.txt), and the program checks at
// its start that the library it runs with has them: without them it stops
// there, saying so, rather than printing wrong.
#pragma once

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <string>

namespace tg {

// A function libpappl exports without declaring it; nullptr when this
// libpappl has none of that name.
template <class Function>
Function pappl_private(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// The library's definition of `name`, behind the program's own that stands
// in front of it; nullptr when no library has one.
template <class Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Whether the program's definition `ours` of `name` is the one the dynamic
// linker finds first, with a library's behind it to call.
inline bool stands_in_front(const char* name, const void* ours) {
    return ::dlsym(RTLD_DEFAULT, name) == ours && ::dlsym(RTLD_NEXT, name) != nullptr;
}

// Whether libpappl calls its exported function `name` through its procedure
// linkage table, so that the program's definition of it is the one called.
bool pappl_calls_through_plt(const char* name);

// What each workaround misses in this libpappl, said in a sentence; "" when
// it has all it needs.
std::string device_schemes_missing();
std::string job_threads_missing();
std::string page_mending_missing();
std::string old_jobs_missing();
std::string avahi_stand_ins_missing();
std::string state_message_missing();
std::string answer_corrections_missing();

// Checks a printer against the layout forget_old_jobs.cpp reads; on a
// difference finished jobs are left to the library's own cleaning.
void check_printer_layout(pappl_printer_t* printer);

// "offline: cannot reach HOST:PORT (REASON); trying again every 5 s" for
// a printer stopped because its network printer cannot be reached; "" else.
std::string offline_message(pappl_printer_t* printer);

// What a printer-state-message of the framework's words becomes in the
// answer being made; "" to keep them.
std::string state_message_in_answer(const char* framework_words);

// Notes a printer's document formats for the pdl key of its DNS-SD
// records, which PAPPL cuts short.
void note_printer_formats(pappl_printer_t* printer);

// Forgets each printer's finished jobs beyond the number it keeps, oldest
// first, those that ended this second at the next call. In the framework's
// order (in_framework_order), as every cleaning of jobs.
void forget_finished_jobs(pappl_system_t* system);

// The first of those that is not "".
inline std::string pappl_workarounds_missing() {
    for (const auto& missing : {device_schemes_missing(), job_threads_missing(), page_mending_missing(), old_jobs_missing(),
                                avahi_stand_ins_missing(), state_message_missing(), answer_corrections_missing()}) {
        if (!missing.empty()) return missing;
    }
    return {};
}

// tgprint's own devices (socket://, file://) and PAPPL's others (usb://,
// dnssd://, snmp://). Call before anything else asks PAPPL about devices.
void add_device_schemes();

}  // namespace tg
