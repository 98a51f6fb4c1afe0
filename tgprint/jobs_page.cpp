// A printer's page of label jobs: each job with its labels, its state and,
// for a job that did not print, why, in the words the log uses.
#include <pappl/pappl.h>

#include <ctime>
#include <string>

#include "tgprint/label_jobs.h"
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

void job_row(pappl_job_t* job, void* data) {
    auto* client = static_cast<pappl_client_t*>(data);
    const char* reason = papplJobGetMessage(job);
    const bool printed = papplJobGetState(job) == IPP_JSTATE_COMPLETED;
    papplClientHTMLPrintf(client, "<tr><td>%d</td><td>%s</td><td>%s</td><td>%d</td><td>%s</td><td>%s</td></tr>\n", papplJobGetID(job),
                          papplJobGetName(job), papplJobGetUsername(job), papplJobGetImpressionsCompleted(job), state_words(job).c_str(),
                          !printed && reason ? reason : "");
}

bool label_jobs_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    if (!papplClientHTMLAuthorize(client)) return keep;
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplClientHTMLPrinterHeader(client, printer, "Label jobs", busy ? 5 : 0, nullptr, nullptr);  // answers 200 OK too
    papplClientHTMLPuts(client,
                        "<div class=\"row\"><div class=\"col-12\">\n"
                        "<table class=\"list\" summary=\"Label jobs\"><thead><tr><th>Job</th><th>Name</th><th>Sender</th>"
                        "<th>Labels</th><th>State</th><th>Why it did not print</th></tr></thead><tbody>\n");
    papplPrinterIterateAllJobs(printer, job_row, client, 1, 0);
    papplClientHTMLPuts(client, "</tbody></table></div></div>\n");
    papplClientHTMLPrinterFooter(client);
    return keep;
}

}  // namespace

void add_label_jobs_page(pappl_printer_t* printer) {
    char path[1024];
    papplPrinterGetPath(printer, "labeljobs", path, sizeof path);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", label_jobs_page, printer);
    papplPrinterAddLink(printer, "Label jobs", path, pappl_loptions_t(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_JOB));
}

}  // namespace tg
