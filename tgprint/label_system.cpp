// The print server itself: PAPPL's system with tgprint's folders, limits,
// drivers, document filters, pages and timers, and its state kept whole.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_folders.h"
#include "tgprint/access.h"
#include "tgprint/document_format.h"
#include "tgprint/label_document.h"
#include "tgprint/label_jobs.h"
#include "tgprint/pappl_workarounds.h"
#include "tgprint/label_settings.h"
#include "tgprint/option_words.h"
#include "tgprint/place_pages.h"
#include "tgprint/request_gate.h"
#include "tgprint/text_at_door.h"
#include "tgprint/watchdog.h"
#include "tgprint/web_page.h"

namespace tg {

namespace {

// The strings are read into the system's English texts as they are added; the
// resource itself is then taken away again, because PAPPL 1.3 appends
// printer-strings-languages-supported to the printer's attributes once more
// on every Get-Printer-Attributes while a strings resource is there, so that
// each answer grows without end.
void add_english_names(pappl_system_t* system) {
    static const std::string english = label_setting_titles();
    papplSystemAddStringsData(system, "/en.strings", "en", english.c_str());
    papplSystemRemoveResource(system, "/en.strings");
}

pappl_loglevel_t log_level(const std::string& name) {
    if (name == "debug") return PAPPL_LOGLEVEL_DEBUG;
    if (name == "warn") return PAPPL_LOGLEVEL_WARN;
    if (name == "error") return PAPPL_LOGLEVEL_ERROR;
    return PAPPL_LOGLEVEL_INFO;
}

std::string state_file;


// Who may administer, on every page.
std::string footer(const AccessRules& rules) {
    std::string who = rules.auth_service.empty()
                          ? "Administration: from this machine until a password is set on the Security page, then with it"
                          : "Administration: members of the administrators' group, with their password";
    who += rules.remote_admin ? "; from other machines too, over https." : "; not from other machines.";
    return "Tagwell label printers: address lists, pictures and the label drivers' own streams. " + who;
}

// The state is written beside the old one, flushed, and renamed over it: a
// crash at any moment leaves the old state or the new one, whole. It is
// written only while no upload is between its request and its answer; a
// save that had to wait is made by the main loop's next second.
bool save_now(pappl_system_t* system, const std::string& target) {
    const std::string fresh = target + ".new";
    if (!papplSystemSaveState(system, fresh.c_str())) return false;
    const int fd = ::open(fresh.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed || ::rename(fresh.c_str(), target.c_str()) != 0) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state in %s: %s", target.c_str(), std::strerror(errno));
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// The main loop writes the state, and answers no one meanwhile: with
// thousands of jobs listed (a flood of uploads cut short leaves them) a
// save takes a second, so saves are spaced six times as far apart as the
// last one took; a small state saves at once. A save put off is asked for
// again, so that the main loop comes back to it, at the latest as it ends.
std::chrono::steady_clock::time_point next_save;

void ask_to_save_again(pappl_system_t* system) { papplSystemSetDefaultPrinterID(system, papplSystemGetDefaultPrinterID(system)); }

// Called by the main loop when the state changed, never while it holds the
// system's lock.
bool save_whole(pappl_system_t* system, void*) {
    const auto start = std::chrono::steady_clock::now();
    if (start < next_save && papplSystemIsRunning(system)) {
        ask_to_save_again(system);
        return false;
    }
    bool saved = false;
    in_framework_order([&] { saved = save_now(system, state_file); });
    next_save = start + 6 * (std::chrono::steady_clock::now() - start);
    return saved;
}

// Who may administer is the server's options' to say, never the state
// file's; a job line the framework would stop at (it then forgets the
// rest of that printer's history) is dropped alone.
const char* const ACCESS_SETTINGS[] = {"AdminGroup", "DefaultPrintGroup", "PrintGroup"};

std::string why_dropped(const std::string& line) {
    const std::string word = line.substr(0, line.find(' '));
    for (const char* setting : ACCESS_SETTINGS) {
        if (strcasecmp(word.c_str(), setting) == 0) return "access settings come only from the options the server is started with";
    }
    if (clean_text(line, line.size()) != line) return "it holds control characters or broken UTF-8";
    if (strcasecmp(word.c_str(), "Job") != 0) return {};
    cups_option_t* options = nullptr;
    const int num = cupsParseOptions(line.c_str() + word.size(), 0, &options);
    const char* id = cupsGetOption("id", num, options);
    const bool whole = id && std::atoi(id) > 0 && cupsGetOption("name", num, options) && cupsGetOption("username", num, options) &&
                       cupsGetOption("format", num, options);
    cupsFreeOptions(num, options);
    return whole ? "" : "the job it describes lacks its id, name, sender or format";
}

void load_state_by_own_rules(pappl_system_t* system, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    const std::string checked = file + ".checked";
    {
        std::ofstream out(checked, std::ios::binary | std::ios::trunc);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (const std::string why = why_dropped(line); !why.empty()) {
                papplLog(system, PAPPL_LOGLEVEL_WARN, "State file %s, line %d dropped: %s.", file.c_str(), number, why.c_str());
                continue;
            }
            out << line << '\n';
        }
    }
    papplSystemLoadState(system, checked.c_str());
    ::unlink(checked.c_str());
}

// libpappl 1.3 listens on a name's IPv6 addresses only when its IPv4 ones
// fail: for every address (*) and for localhost the IPv6 ones are added
// here, where the machine has IPv6 (Avahi publishes its addresses too).
void listen_on(pappl_system_t* system, const std::string& name) {
    papplSystemAddListeners(system, name.c_str());
    const char* ipv6 = name == "*" || name.empty() ? "[::]" : name == "localhost" ? "[::1]" : nullptr;
    if (ipv6 && !papplSystemAddListeners(system, ipv6)) papplLog(system, PAPPL_LOGLEVEL_INFO, "No IPv6 listener at %s.", ipv6);
}

// PAPPL advertises its printers by DNS-SD when the server starts; one added
// while it runs is advertised at once, by naming its service again.
void advertise_added_printer(pappl_printer_t* printer) {
    if (!papplSystemIsRunning(papplPrinterGetSystem(printer))) return;
    char name[256];
    if (papplPrinterGetDNSSDName(printer, name, sizeof name)) papplPrinterSetDNSSDName(printer, name);
}

// Jobs made without a document (Create-Job, and the Send-Document that never
// came) are cancelled after a while, so that they neither hold the device
// nor keep the server from stopping.
int document_wait_seconds = 60;

// Why a waiting job is given up now: its document never came.
std::string given_up(pappl_job_t* job) {
    if (papplJobGetState(job) != IPP_JSTATE_HELD || papplJobGetFilename(job)) return {};
    const long age = long(std::time(nullptr) - papplJobGetTimeCreated(job));
    if (age > document_wait_seconds) return "no document came within " + std::to_string(document_wait_seconds) + " seconds";
    // The framework, asked to end, waits for every job not yet done.
    if (server_asked_to_end()) return "the server stopped before its document came";
    return {};
}

void give_up_waiting_jobs(pappl_system_t* system) {
    std::vector<std::pair<pappl_job_t*, std::string>> orphans;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void* found) {
            papplPrinterIterateActiveJobs(
                printer,
                [](pappl_job_t* job, void* list) {
                    if (std::string why = given_up(job); !why.empty()) {
                        static_cast<std::vector<std::pair<pappl_job_t*, std::string>>*>(list)->emplace_back(job, why);
                    }
                },
                found, 1, 0);
        },
        &orphans);
    for (const auto& [job, why] : orphans) {
        papplJobSetMessage(job, "%s", why.c_str());
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled: %s.", why.c_str());
        papplJobCancel(job);
    }
}

// Leftovers of cancelled and crashed jobs go, now and every minute; jobs
// whose document never came are given up, finished jobs beyond the number
// kept are forgotten, and a save put off is made, every second; the timer
// also wakes the main loop, which saves a changed state only when it wakes.
// The framework runs its timers holding its system lock: the work, which
// takes printers' locks, is done only when no upload cut short is taking
// them the other way round (see in_framework_order), else a second later.
std::string swept_spool;

void keep_spool_clean_and_state_saved(pappl_system_t* system, const std::string& spool) {
    swept_spool = spool;
    sweep_spool(system, swept_spool);
    forget_old_drafts(true);
    papplSystemAddTimerCallback(
        system, 0, 1,
        [](pappl_system_t* s, void*) {
            static long second = 0;
            if_in_framework_order([s] {
                forget_finished_jobs(s);
                give_up_waiting_jobs(s);
                forget_old_drafts(false);
                if (++second % 60 == 0) sweep_spool(s, swept_spool);
            });
            return true;
        },
        nullptr);
}

}  // namespace

int scratch_file() { return ::open(swept_spool.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }

const std::string& spool_folder() { return swept_spool; }

long upload_kilobytes = 8192;
long upload_limit_kilobytes() { return upload_kilobytes; }

pappl_system_t* create_label_system(int num_options, cups_option_t* options, const char* native_format,
                                    std::vector<pappl_pr_driver_t>& drivers, pappl_pr_driver_cb_t describe) {
    AccessRules rules;
    try {
        rules = access_rules_from(num_options, options);
    } catch (const std::exception& e) {
        std::cerr << "tgprint: " << e.what() << '\n';
        return nullptr;
    }
    const std::string state_folder = user_folder("XDG_STATE_HOME", "/.local/state", "tgprint");
    const std::string spool = option_value(num_options, options, "spool-directory", state_folder + "/spool");
    state_file = option_value(num_options, options, "state-file", state_folder + "/tgprint.state");
    const std::string icons = option_value(num_options, options, "icon-directory", user_folder("XDG_DATA_HOME", "/.local/share", "tgprint") + "/icons");
    use_icon_folder(icons);
    const std::string log = option_value(num_options, options, "log-file", state_folder + "/tgprint.log");
    std::error_code ec;
    for (const std::string& folder : {spool, std::filesystem::path(state_file).parent_path().string(),
                                      std::filesystem::path(log).parent_path().string(), icons}) {
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    const int port = std::atoi(option_value(num_options, options, "port", "8000").c_str());
    document_wait_seconds = std::max(1, std::atoi(option_value(num_options, options, "document-wait", "60").c_str()));
    upload_kilobytes = whole_number(option_value(num_options, options, "max-upload-kb", "8192"), 1, 1 << 20).value_or(8192);
    pappl_system_t* system = papplSystemCreate(
        pappl_soptions_t(PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY),
        "tgprint", port, "_print,_universal", spool.c_str(), log.c_str(), log_level(option_value(num_options, options, "log-level", "info")),
        rules.auth_service.empty() ? nullptr : rules.auth_service.c_str(), false);
    if (!system) return nullptr;
    enforce_access_rules(system, rules);
    std::string why;
    if (!guard_every_request(system, comma_words(option_value(num_options, options, "host-names", "")), why)) {
        std::cerr << "tgprint: " << why << '\n';
        papplSystemDelete(system);
        return nullptr;
    }
    if (::geteuid() == 0) {
        papplLog(system, PAPPL_LOGLEVEL_WARN, "Running as root: run tgprint under an account of its own in the lp group.");
    }
    listen_on(system, option_value(num_options, options, "listen", "localhost"));
    papplSystemSetPrinterDrivers(system, int(drivers.size()), drivers.data(), nullptr,
                                 [](pappl_printer_t* printer, void*) {
                                     limit_printer_jobs(printer);
                                     add_label_jobs_page(printer);
                                     add_print_page(printer);
                                     add_printer_place_pages(printer);
                                     note_printer_formats(printer);
                                     advertise_added_printer(printer);
                                 }, describe, nullptr);
    add_english_names(system);
    // Documents sent without a format are known by their first bytes.
    papplSystemSetMIMECallback(
        system,
        [](const unsigned char* header, std::size_t size, void*) -> const char* {
            // Nothing thrown may reach the framework, which is C: the process would end.
            try {
                return document_format_of(header, size);
            } catch (...) {
                return nullptr;
            }
        },
        nullptr);
    // PAPPL keeps the type's pointer: the table's literals live as long as the server.
    for (const std::string_view format : LABEL_DOCUMENT_FORMATS) papplSystemAddMIMEFilter(system, format.data(), native_format, caught<print_document_job>, nullptr);
    static std::string footer_html;
    footer_html = footer(rules);
    papplSystemSetFooterHTML(system, footer_html.c_str());
    serve_own_style_sheet(system);
    add_place_pages(system, log);
    load_state_by_own_rules(system, state_file);
    keep_access_settings(system);
    papplSystemSetSaveCallback(system, save_whole, nullptr);
    watch_main_loop(system);
    keep_spool_clean_and_state_saved(system, spool);
    return system;
}

}  // namespace tg
