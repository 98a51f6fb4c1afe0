// The server's home page (/) and each printer's (NAME/), as PAPPL 1.3 lays
// them out: the printers' state with the owner's buttons, where the server
// or the printer stands (place_pages.cpp), and the printer's latest jobs.
// Anyone may see the server's; a printer's is the owner's (the door shows
// others the Print labels page), and so are the buttons' forms.
#include <cctype>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>

#include "tgprint/pappl_workarounds.h"
#include "tgprint/place_pages.h"
#include "tgprint/web_page.h"

namespace tg {

namespace {

// PAPPL keeps the links it adds to its pages where no public function reads
// them back: these are the ones PAPPL 1.3 adds (system.c, printer.c) and
// tgprint's own, in PAPPL's order (by label).
struct Link {
    // The link's text; printer_link shows it in PAPPL's words.
    const char* label;
    const char* path;  // a printer's: below its own path
};

// A server link that settings_links shows only when the system's options include needs.
struct SettingsLink {
    Link link;
    pappl_soptions_t needs;
};

// The three TLS links share one option, so they appear or vanish together.
constexpr SettingsLink OTHER_SETTINGS[] = {
    {{"Create New TLS Certificate", "/tls-new-crt"}, PAPPL_SOPTIONS_WEB_TLS},
    {{"Create TLS Certificate Request", "/tls-new-csr"}, PAPPL_SOPTIONS_WEB_TLS},
    {{"Install TLS Certificate", "/tls-install-crt"}, PAPPL_SOPTIONS_WEB_TLS},
    {{"Network", "/network"}, PAPPL_SOPTIONS_WEB_NETWORK},
    {{"Security", "/security"}, PAPPL_SOPTIONS_WEB_SECURITY},
};

// Shown under every printer's status. SUPPLIES_LINK is added only when the driver reports
// supplies.
constexpr Link STATUS_LINKS[] = {{"Media", "media"}, {"Printing Defaults", "printing"}};
constexpr Link SUPPLIES_LINK = {"Supplies", "supplies"};
// Shown under the Jobs heading of a printer's home page.
constexpr Link JOB_LINKS[] = {{"Label jobs", "labeljobs"}, {"Print labels", "print"}};

constexpr int JOBS_SHOWN = 20;  // the rest on the printer's Jobs page

std::string printer_path(pappl_printer_t* printer, const char* subpath) {
    char path[1024];
    // When papplPrinterGetPath fails, the result is empty. An empty subpath gives the home path
    // that the status forms post to.
    return papplPrinterGetPath(printer, subpath, path, sizeof path) ? path : "";
}

void printer_link(pappl_client_t* client, pappl_printer_t* printer, const Link& link) {
    papplClientHTMLPrintf(client, "          <a class=\"btn\" href=\"%s\">%s</a>\n", printer_path(printer, link.path).c_str(), words(client, link.label));
}

// PAPPL's words for an attribute's value (`pair` is "attribute.value"),
// else the keyword with its words capitalised.
std::string value_words(pappl_client_t* client, const std::string& pair, std::string keyword) {
    const char* said = words(client, pair.c_str());
    // words() is taken to give back its own key when it has nothing for it. So a result equal to
    // pair sends the keyword through the fallback below.
    if (pair != said) return said;
    // Hyphens become spaces, and the first letter of each word is raised. A hyphen is replaced
    // before the next letter looks back at it, so marker-supply-low becomes Marker Supply Low.
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (keyword[i] == '-') keyword[i] = ' ';
        if (i == 0 || keyword[i - 1] == ' ') keyword[i] = char(std::toupper(static_cast<unsigned char>(keyword[i])));
    }
    return keyword;
}

// The printer-state-reasons keywords of PAPPL's reason bits, lowest first.
constexpr const char* REASONS[] = {"other",          "cover-open",  "input-tray-missing", "marker-supply-empty", "marker-supply-low",
                                   "marker-waste-almost-full", "marker-waste-full", "media-empty", "media-jam", "media-low",
                                   "media-needed",   "offline",     "spool-area-full",    "toner-empty",         "toner-low"};

// "Idle, 0 jobs, default printer."
std::string state_line(pappl_client_t* client, pappl_printer_t* printer, bool is_default) {
    const ipp_pstate_t state = papplPrinterGetState(printer);
    // The state's number makes the key: idle, which is 3, asks for printer-state.3 and falls back
    // on the keyword idle, giving Idle.
    std::string line = value_words(client, "printer-state." + std::to_string(int(state)), ippEnumString("printer-state", int(state)));
    const int jobs = papplPrinterGetNumberOfActiveJobs(printer);
    char count[256];
    // The singular format is used only for exactly one job; 0 takes the plural.
    papplLocFormatString(papplClientGetLoc(client), count, sizeof count, jobs == 1 ? "%d job" : "%d jobs", jobs);
    line += std::string(", ") + count;
    if (is_default) line += std::string(", ") + words(client, "default printer");
    if (papplPrinterIsHoldingNewJobs(printer)) line += std::string(", ") + words(client, "holding new jobs");
    const pappl_preason_t reasons = papplPrinterGetReasons(printer);
    // Bit i of the reasons maps to REASONS[i]. A value of 2 sets only bit 1 and adds cover-open in
    // PAPPL's words.
    for (std::size_t bit = 0; bit < std::size(REASONS); ++bit) {
        if (reasons & (1u << bit)) line += ", " + value_words(client, std::string("printer-state-reasons.") + REASONS[bit], REASONS[bit]);
    }
    // offline_message adds its text only when it has one.
    if (const std::string offline = offline_message(printer); !offline.empty()) line += ", " + offline;
    return line;
}

// A button that posts `action` to the printer's home page.
void action_button(pappl_client_t* client, const std::string& home, const char* action, const char* label) {
    // posted_action checks the form that papplClientHTMLStartForm opens with
    // papplClientIsValidForm. The hidden action field picks the branch in act_on_printer.
    papplClientHTMLStartForm(client, home.c_str(), false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"submit\" value=\"%s\"></form>", action,
                          words(client, label));
}

// The printer's state, with its links and the owner's buttons: under its
// name on the server's home page, under "Status" on its own.
void printer_status(pappl_client_t* client, pappl_printer_t* printer, bool listed, bool is_default) {
    // Zero-initialised, so any field the call leaves unset reads as false or empty.
    pappl_pr_driver_data_t driver{};
    papplPrinterGetDriverData(printer, &driver);
    const std::string home = printer_path(printer, "");
    const char* name = papplPrinterGetName(printer);
    // On the server's list, the name links to the printer's home page and carries a Delete button.
    // On the printer's own page, a Status heading stands there instead, and Delete comes after the
    // other buttons.
    if (listed) {
        papplClientHTMLPrintf(client, "          <h2 class=\"title\"><a href=\"%s\">%s</a> ", home.c_str(), name);
        owner_button(client, printer_path(printer, "delete"), "Delete");
        papplClientHTMLPuts(client, "</h2>\n");
    } else {
        papplClientHTMLPrintf(client, "          <h1 class=\"title\">%s</h1>\n", words(client, "Status"));
    }
    const ipp_pstate_t state = papplPrinterGetState(printer);
    // The printer's picture says nothing the line beside it does not.
    papplClientHTMLPrintf(client, "          <p><img class=\"%s\" src=\"%s\" alt=\"\">%s", ippEnumString("printer-state", int(state)),
                          printer_path(printer, "icon-md.png").c_str(), state_line(client, printer, is_default).c_str());
    // The make and model are added only when they differ from the printer's name.
    if (std::strcmp(name, driver.make_and_model) != 0) papplClientHTMLPrintf(client, ".<br>%s</p>\n", driver.make_and_model);
    else papplClientHTMLPuts(client, ".</p>\n");
    papplClientHTMLPuts(client, "          <div class=\"btn\">");
    for (const Link& link : STATUS_LINKS) printer_link(client, printer, link);
    if (driver.has_supplies) printer_link(client, printer, SUPPLIES_LINK);
    // When at most one job may be active, the hold and release buttons are left out. Otherwise
    // holding decides which of the two appears, so exactly one is shown.
    const bool holding = papplPrinterIsHoldingNewJobs(printer), one_at_a_time = papplPrinterGetMaxActiveJobs(printer) == 1;
    if (!holding && !one_at_a_time) action_button(client, home, "hold-new-jobs", "Hold New Jobs");
    if (driver.identify_supported) action_button(client, home, "identify-printer", "Identify Printer");
    if (holding && !one_at_a_time) action_button(client, home, "release-held-new-jobs", "Release Held New Jobs");
    // A stopped printer offers Resume; any other state offers Pause.
    if (state == IPP_PSTATE_STOPPED) action_button(client, home, "resume-printer", "Resume Printing");
    else action_button(client, home, "pause-printer", "Pause Printing");
    // Set as Default is offered only to a printer that is not already the default.
    if (!is_default) action_button(client, home, "set-as-default", "Set as Default");
    if (!listed) {
        papplClientHTMLPuts(client, " ");
        owner_button(client, printer_path(printer, "delete"), "Delete Printer");
    }
    papplClientHTMLPuts(client, "<br clear=\"all\"></div>\n");
}

bool is_default_printer(pappl_printer_t* printer) {
    return papplSystemGetDefaultPrinterID(papplPrinterGetSystem(printer)) == papplPrinterGetID(printer);
}

// What a button of the printer's status did, in words for the page.
const char* act_on_printer(pappl_client_t* client, pappl_printer_t* printer, const char* action) {
    // Each branch returns an English sentence, which printer_home_page puts through words() for
    // its banner. An action not listed here yields Unknown action.
    const std::string is = action;
    if (is == "hold-new-jobs") {
        papplPrinterHoldNewJobs(printer);
        return "Holding new jobs.";
    }
    if (is == "release-held-new-jobs") {
        papplPrinterReleaseHeldNewJobs(printer, papplClientGetUsername(client));
        return "Released held new jobs.";
    }
    if (is == "identify-printer") {
        pappl_pr_driver_data_t driver{};
        papplPrinterGetDriverData(printer, &driver);
        // Without an identify action or a callback, nothing is sent to the printer.
        if (!driver.identify_supported || !driver.identify_cb) return "Unable to identify printer.";
        // The callback gets every identify action the driver supports, with the message Hello.
        driver.identify_cb(printer, driver.identify_supported, "Hello.");
        return "Printer identified.";
    }
    if (is == "pause-printer") {
        papplPrinterPause(printer);
        // The message is chosen after the call: if the printer is stopped now, it has paused;
        // otherwise it is still finishing and pausing.
        return papplPrinterGetState(printer) == IPP_PSTATE_STOPPED ? "Printer paused." : "Printer pausing.";
    }
    if (is == "resume-printer") {
        papplPrinterResume(printer);
        return "Printer resuming.";
    }
    if (is == "set-as-default") {
        papplSystemSetDefaultPrinterID(papplPrinterGetSystem(printer), papplPrinterGetID(printer));
        return "Default printer set.";
    }
    return "Unknown action.";
}

std::string posted_action(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* form = nullptr;
    const int num = papplClientGetForm(client, &form);
    const char* action = cupsGetOption("action", num, form);
    // The token check comes before the action is read, so a form without a valid token changes
    // nothing. The form is freed on every path before the sentence is returned as a string.
    const char* done = num == 0                                      ? "Invalid form data."
                       : !papplClientIsValidForm(client, num, form) ? "Invalid form submission."
                       : !action                                     ? "Missing action."
                                                                     : act_on_printer(client, printer, action);
    cupsFreeOptions(num, form);
    return done;
}

// ---- the printer's latest jobs, with buttons that post to its Jobs page

std::string clock_time(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    // localtime_r gives the server's local time, and %X writes the locale's time of day.
    std::strftime(text, sizeof text, "%X", &local);
    return text;
}

// PAPPL's words for `format` ("Queued at %s") with the time in it.
std::string at_time(pappl_client_t* client, const char* format, std::time_t when) {
    std::string text = words(client, format);
    // Only the first %s is replaced; a translation without one is shown without the time.
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, clock_time(when));
    return text;
}

std::string when_words(pappl_client_t* client, pappl_job_t* job) {
    // Waiting jobs show when they were created and started ones when processing began, unless a
    // cancel is under way. Finished jobs show when they completed.
    switch (papplJobGetState(job)) {
        case IPP_JSTATE_PENDING:
        case IPP_JSTATE_HELD: return at_time(client, "Queued at %s", papplJobGetTimeCreated(job));
        case IPP_JSTATE_PROCESSING:
        case IPP_JSTATE_STOPPED:
            if (papplJobIsCanceled(job)) return words(client, "Canceling");
            return at_time(client, "Started at %s", papplJobGetTimeProcessed(job));
        case IPP_JSTATE_ABORTED: return at_time(client, "Aborted at %s", papplJobGetTimeCompleted(job));
        case IPP_JSTATE_CANCELED: return at_time(client, "Canceled at %s", papplJobGetTimeCompleted(job));
        case IPP_JSTATE_COMPLETED: return at_time(client, "Completed at %s", papplJobGetTimeCompleted(job));
    }
    // Reached only for a state outside IPP's job states, leaving the cell empty.
    return {};
}

void job_button(pappl_client_t* client, pappl_job_t* job, const char* action, const char* label) {
    // Posts to the printer's jobs page, not to this one, with the action and the job's ID as
    // hidden fields.
    papplClientHTMLStartForm(client, printer_path(papplJobGetPrinter(job), "jobs").c_str(), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\"><input type=\"hidden\" name=\"job-id\" value=\"%d\">"
                          "<input type=\"submit\" value=\"%s\"></form>",
                          action, papplJobGetID(job), words(client, label));
}

void job_row(pappl_job_t* job, void* data) {
    // papplPrinterIterateAllJobs passes the client through data.
    auto* client = static_cast<pappl_client_t*>(data);
    const ipp_jstate_t state = papplJobGetState(job);
    papplClientHTMLPrintf(client, "              <tr><td>%d</td><td>%s</td><td>%s</td><td>%d</td><td>%s</td><td>", papplJobGetID(job),
                          papplJobGetName(job), papplJobGetUsername(job), papplJobGetImpressionsCompleted(job), when_words(client, job).c_str());
    // Cancel goes to any waiting job and to a started one not already being cancelled. A pending
    // job also gets Hold unless the printer runs one job at a time, and a held job gets Release.
    // So a held job shows Cancel and Release.
    const bool waiting = state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD;
    const bool started = (state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_STOPPED) && !papplJobIsCanceled(job);
    if (waiting || started) job_button(client, job, "cancel-job", "Cancel Job");
    if (state == IPP_JSTATE_PENDING && papplPrinterGetMaxActiveJobs(papplJobGetPrinter(job)) != 1) job_button(client, job, "hold-job", "Hold Job");
    if (state == IPP_JSTATE_HELD) job_button(client, job, "release-job", "Release Job");
    if (state >= IPP_JSTATE_ABORTED && papplJobGetFilename(job)) job_button(client, job, "reprint-job", "Reprint Job");
    papplClientHTMLPuts(client, "</td></tr>\n");
}

void printer_jobs(pappl_client_t* client, pappl_printer_t* printer) {
    // The heading links to the full Jobs page. Cancel All appears only while jobs are active.
    papplClientHTMLPrintf(client, "          <h1 class=\"title\"><a href=\"%s\">%s</a>", printer_path(printer, "jobs").c_str(), words(client, "Jobs"));
    if (papplPrinterGetNumberOfActiveJobs(printer) > 0) {
        papplClientHTMLPuts(client, " ");
        owner_button(client, printer_path(printer, "cancelall"), "Cancel All Jobs");
    }
    papplClientHTMLPuts(client, "</h1>\n");
    for (const Link& link : JOB_LINKS) printer_link(client, printer, link);
    // This counts all jobs, not only active ones, so a printer with only finished jobs still shows
    // the table.
    if (papplPrinterGetNumberOfJobs(printer) == 0) {
        papplClientHTMLPrintf(client, "        <p>%s</p>\n", words(client, "No jobs in history."));
        return;
    }
    papplClientHTMLPrintf(client,
                          "          <table class=\"list\" summary=\"Jobs\">\n            <thead>\n"
                          "              <tr><th>%s</th><th>%s</th><th>%s</th><th>%s</th><th>%s</th><th></th></tr>\n"
                          "            </thead>\n            <tbody>\n",
                          words(client, "Job #"), words(client, "Name"), words(client, "Owner"), words(client, "Pages"), words(client, "Status"));
    // Iteration starts at the first job and stops after JOBS_SHOWN, so at most 20 rows appear.
    papplPrinterIterateAllJobs(printer, job_row, client, 1, JOBS_SHOWN);
    papplClientHTMLPuts(client, "            </tbody>\n          </table>\n");
}

// ---- the server's home page

struct Listing {
    // The client every listed printer's status is written to.
    pappl_client_t* client;
    // The default printer's ID, read once in server_home_page, so each listed printer is compared
    // with the same value.
    int default_id;
};

void listed_printer(pappl_printer_t* printer, void* data) {
    const auto& listing = *static_cast<const Listing*>(data);
    printer_status(listing.client, printer, true, papplPrinterGetID(printer) == listing.default_id);
}

void settings_links(pappl_client_t* client, bool log_page) {
    const pappl_soptions_t options = papplSystemGetOptions(papplClientGetSystem(client));
    bool any = false;
    for (const SettingsLink& setting : OTHER_SETTINGS) {
        if (!(options & setting.needs)) continue;
        // The heading and opening div are written before the first link shown, and only if one is;
        // the div is closed below only in that case, so no empty section appears.
        if (!any) papplClientHTMLPrintf(client, "          <h2 class=\"title\">%s</h2>\n          <div class=\"btn\">", words(client, "Other Settings"));
        any = true;
        owner_button(client, setting.link.path, setting.link.label);
        papplClientHTMLPuts(client, "\n");
    }
    if (any) papplClientHTMLPuts(client, "</div>\n");
    // The log link needs both the system's log option and log_page, the flag passed in when the
    // home page handler was set up.
    if (!(options & PAPPL_SOPTIONS_WEB_LOG) || !log_page) return;
    papplClientHTMLPrintf(client, "          <h2 class=\"title\">%s</h2>\n          <div class=\"btn\">", words(client, "Logging"));
    owner_button(client, "/logs", "View Logs");
    papplClientHTMLPuts(client, "\n</div>\n");
}

// A form posted here (the door lets only the owner) changes nothing; it is
// read, so that the connection's next request starts where it should.
void read_posted_form(pappl_client_t* client) {
    // Only a POST has a body to read; for other methods this does nothing.
    if (papplClientGetMethod(client) != HTTP_STATE_POST) return;
    cups_option_t* form = nullptr;
    // The form is read and freed at once, with its count passed straight to cupsFreeOptions.
    cupsFreeOptions(papplClientGetForm(client, &form), form);
}

}  // namespace

bool server_home_page(pappl_client_t* client, void* data) {
    // data points to a bool that says whether the Logging section may be shown.
    const bool log_page = *static_cast<const bool*>(data);
    const bool keep = keeps_connection(client);
    // The posted body is read before the answer is sent, so it never stays in the connection.
    read_posted_form(client);
    pappl_system_t* system = papplClientGetSystem(client);
    // If the response cannot be started, false is returned instead of keep.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, nullptr, 0);
    version_line(client);
    papplClientHTMLPrintf(client, "    <div class=\"content\">\n      <div class=\"row\">\n        <div class=\"col-6\">\n          <h1 class=\"title\">%s ",
                          words(client, "Configuration"));
    owner_button(client, "/config", "Change");
    papplClientHTMLPuts(client, "</h1>\n");
    place_table(client, system, PlaceView::Text);
    settings_links(client, log_page);
    papplClientHTMLPrintf(client, "        </div>\n        <div class=\"col-6\">\n          <h1 class=\"title\">%s</h1>\n          ",
                          words(client, "Printers"));
    owner_button(client, "/addprinter", "Add Printer");
    papplClientHTMLPuts(client, "\n");
    Listing listing{client, papplSystemGetDefaultPrinterID(system)};
    // Each printer gets its status block, with its Delete button, in PAPPL's iteration order.
    papplSystemIteratePrinters(system, listed_printer, &listing);
    papplClientHTMLPuts(client, "        </div>\n      </div>\n    </div>\n");
    papplClientHTMLFooter(client);
    return keep;
}

bool printer_home_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    // When authorization fails, nothing more is written and keep is returned.
    if (!papplClientHTMLAuthorize(client)) return keep;
    // The posted action runs before the header is drawn, so the status and the refresh below
    // already show its effect.
    const std::string done = papplClientGetMethod(client) == HTTP_STATE_POST ? posted_action(client, printer) : "";
    // While the printer is processing, the page asks to be refreshed every 10 seconds.
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplClientHTMLPrinterHeader(client, printer, nullptr, busy ? 10 : 0, nullptr, nullptr);  // answers 200 OK too
    papplClientHTMLPuts(client, "      <div class=\"row\">\n        <div class=\"col-6\">\n");
    printer_status(client, printer, false, is_default_printer(printer));
    // The banner shows the action's sentence in PAPPL's words.
    if (!done.empty()) show_banner(client, words(client, done.c_str()));
    papplClientHTMLPrintf(client, "          <h1 class=\"title\">%s ", words(client, "Configuration"));
    owner_button(client, printer_path(printer, "config"), "Change");
    papplClientHTMLPuts(client, "</h1>\n");
    place_table(client, printer, PlaceView::Text);
    papplClientHTMLPuts(client, "        </div>\n        <div class=\"col-6\">\n");
    printer_jobs(client, printer);
    papplClientHTMLPrinterFooter(client);
    return keep;
}

}  // namespace tg
