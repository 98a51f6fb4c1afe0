// A printer's page of label jobs: each job with its labels (the first ones
// drawn small for a list or picture), its state and,
// for a job that did not print, why, in the words the log uses; a job not
// yet done can be cancelled there, and a held one released, by the owner.
// Anyone else is shown the jobs sent from their own address, and only those.
#include <pappl/pappl.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tgprint/access.h"
#include "tgprint/label_jobs.h"
#include "tgprint/label_pictures.h"
#include "tgprint/request_gate.h"
#include "tgprint/sender.h"
#include "tgprint/web_page.h"

namespace tg {

namespace {

std::string state_words(pappl_job_t* job) {
    const auto at = [](const char* what, std::time_t when) {
        char text[64];
        std::tm local{};
        ::localtime_r(&when, &local);
        std::strftime(text, sizeof text, " at %Y-%m-%d %H:%M:%S", &local);
        return std::string(what) + (when ? text : "");
    };
    switch (papplJobGetState(job)) {
        case IPP_JSTATE_PENDING: return at("Waiting since", papplJobGetTimeCreated(job));
        case IPP_JSTATE_HELD: return at("Held since", papplJobGetTimeCreated(job));
        case IPP_JSTATE_PROCESSING: return at("Printing since", papplJobGetTimeProcessed(job));
        case IPP_JSTATE_STOPPED: return "Stopped";
        case IPP_JSTATE_CANCELED: return at("Cancelled", papplJobGetTimeCompleted(job));
        case IPP_JSTATE_ABORTED: return at("Not printed; stopped", papplJobGetTimeCompleted(job));
        case IPP_JSTATE_COMPLETED: return at("Printed", papplJobGetTimeCompleted(job));
    }
    return "";
}

// Buttons for what can still be done with the job: each a form of its own,
// with the page's token against requests forged by other sites.
void job_buttons(pappl_client_t* client, pappl_job_t* job) {
    const ipp_jstate_t state = papplJobGetState(job);
    if (state > IPP_JSTATE_STOPPED) return;
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"job-id\" value=\"%d\">", papplJobGetID(job));
    if (state == IPP_JSTATE_HELD) papplClientHTMLPuts(client, "<button name=\"action\" value=\"release\">Release</button>");
    papplClientHTMLPuts(client, "<button name=\"action\" value=\"cancel\">Cancel</button></form>");
}

// The first labels of a list or picture job, small, as the printer prints them.
void job_look(pappl_client_t* client, pappl_job_t* job) {
    const DrawnLabels look = job_thumbnail(job);
    if (look.png.empty()) return;
    char path[1024];
    papplPrinterGetPath(papplJobGetPrinter(job), "labeljobs", path, sizeof path);
    papplClientHTMLPrintf(client, "<img src=\"%s?thumbnail=%d\" alt=\"", path, papplJobGetID(job));
    papplClientHTMLEscape(client, look.first_line.empty() ? "The first labels" : look.first_line.c_str(), 0);
    papplClientHTMLPuts(client, "\" style=\"border:1px solid #999\">");
}

// Who looks at the page: the owner sees every job and acts on them; anyone
// else sees the jobs sent from their own address, and acts on none here.
struct Viewer {
    pappl_client_t* client;
    bool owner;
    std::string address;
};

Viewer viewer_of(pappl_client_t* client) {
    return {client, owner_status(papplClientGetHTTP(client)) == HTTP_STATUS_CONTINUE, client_address(client)};
}

bool may_see(const Viewer& viewer, pappl_job_t* job) {
    if (viewer.owner) return true;
    ipp_attribute_t* from = papplJobGetAttribute(job, SENDER_ADDRESS);
    const char* address = from ? ippGetString(from, 0, nullptr) : nullptr;
    return address && !viewer.address.empty() && viewer.address == address;
}

void job_row(pappl_job_t* job, void* data) {
    const auto& viewer = *static_cast<const Viewer*>(data);
    if (!may_see(viewer, job)) return;
    pappl_client_t* client = viewer.client;
    const char* reason = papplJobGetMessage(job);
    const bool printed = papplJobGetState(job) == IPP_JSTATE_COMPLETED;
    papplClientHTMLPrintf(client, "<tr><td>%d</td><td>", papplJobGetID(job));
    job_look(client, job);
    papplClientHTMLPuts(client, "</td><td>");
    papplClientHTMLEscape(client, papplJobGetName(job), 0);
    papplClientHTMLPuts(client, "</td><td>");
    papplClientHTMLEscape(client, papplJobGetUsername(job), 0);
    papplClientHTMLPrintf(client, "</td><td>%d</td><td>%s</td><td>", papplJobGetImpressionsCompleted(job), state_words(job).c_str());
    if (!printed && reason) papplClientHTMLEscape(client, reason, 0);
    papplClientHTMLPuts(client, "</td><td>");
    if (viewer.owner) job_buttons(client, job);
    papplClientHTMLPuts(client, "</td></tr>\n");
}

bool send_thumbnail(const Viewer& viewer, pappl_printer_t* printer, int id) {
    pappl_client_t* client = viewer.client;
    pappl_job_t* job = papplPrinterFindJob(printer, id);
    const std::string png = job && may_see(viewer, job) ? job_thumbnail(job).png : "";
    if (png.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, png.size())) return false;
    return httpWrite2(papplClientGetHTTP(client), png.data(), png.size()) >= 0;
}

// What a posted form did, in words for the page.
std::string act_on_job(pappl_client_t* client, pappl_printer_t* printer) {
    cups_option_t* form = nullptr;
    const int num = papplClientGetForm(client, &form);
    std::string done;
    const char* id = cupsGetOption("job-id", num, form);
    const char* action = cupsGetOption("action", num, form);
    pappl_job_t* job = id ? papplPrinterFindJob(printer, std::atoi(id)) : nullptr;
    if (num == 0 || !papplClientIsValidForm(client, num, form)) {
        done = "The form was not sent from this page; try again.";
    } else if (!job || !action) {
        done = "There is no such job.";
    } else if (std::string(action) == "release") {
        done = papplJobRelease(job, papplClientGetUsername(client)) ? "Job " + std::string(id) + " released." : "Job " + std::string(id) + " is not held.";
    } else if (std::string(action) == "cancel") {
        papplJobCancel(job);
        done = "Job " + std::string(id) + " cancelled.";
    }
    cupsFreeOptions(num, form);
    return done;
}

bool label_jobs_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    const Viewer viewer = viewer_of(client);
    // The door lets only the owner post here.
    if (viewer.owner && !papplClientHTMLAuthorize(client)) return keep;
    if (papplClientGetMethod(client) == HTTP_STATE_GET) {
        cups_option_t* form = nullptr;
        const int num = papplClientGetForm(client, &form);
        const char* id = cupsGetOption("thumbnail", num, form);
        const bool sent = id && send_thumbnail(viewer, printer, std::atoi(id));
        cupsFreeOptions(num, form);
        if (id) return sent && keep;
    }
    const std::string done = viewer.owner && papplClientGetMethod(client) == HTTP_STATE_POST ? act_on_job(client, printer) : "";
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplClientHTMLPrinterHeader(client, printer, "Label jobs", busy ? 5 : 0, nullptr, nullptr);  // answers 200 OK too
    if (!done.empty()) show_banner(client, done);
    papplClientHTMLPuts(client,
                        "<div class=\"row\"><div class=\"col-12\">\n"
                        "<table class=\"list\" summary=\"Label jobs\"><thead><tr><th>Job</th><th>Look</th><th>Name</th><th>Sender</th>"
                        "<th>Labels</th><th>State</th><th>Why it did not print</th><th></th></tr></thead><tbody>\n");
    papplPrinterIterateAllJobs(printer, job_row, const_cast<Viewer*>(&viewer), 1, 0);
    papplClientHTMLPuts(client, "</tbody></table></div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return keep;
}

}  // namespace

void add_label_jobs_page(pappl_printer_t* printer) { add_printer_page(printer, "labeljobs", "Label jobs", label_jobs_page); }

}  // namespace tg
