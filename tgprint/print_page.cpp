// A printer's "Print labels" page: any browser uploads an address list, sees
// its first labels as the printer will print them, and prints. The upload
// becomes a held job with the chosen settings; its preview is drawn by
// tgview's printer imitation from the very bytes the job makes, and Print
// releases that job, so what the page shows is what the paper gets.
#include <pappl/pappl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tgprint/label_jobs.h"
#include "tgprint/web_page.h"
#include "tools/label_view.h"

namespace tg {

namespace {

constexpr ErrorSite AT_PREVIEW{0x0000, 0x0803};

// The preview shows this many labels.
constexpr int PREVIEW_LABELS = 10;

std::string spool_file(pappl_job_t* job, const char* suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "/p%05dj%09d-%s", papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job), suffix);
    return spool_folder() + name;
}

// Who sends from the web page: the browser's machine, by its address (not by
// the Host: the request names, which any browser may send).
std::string web_sender(pappl_client_t* client) {
    char peer[256] = "";
    httpGetHostname(papplClientGetHTTP(client), peer, sizeof peer);
    return std::string(WEB_SENDER) + peer;
}

// The first labels of the job's stream, drawn as the printer prints them,
// as a PNG file beside the job's document; the first label's first line, or
// nothing when the labels cannot be drawn.
std::optional<std::string> draw_preview(pappl_job_t* job, const DriverSpec& driver) {
    const std::string stream_file = spool_file(job, "preview.prn");
    pappl_device_t* device = papplDeviceOpen(("file://" + stream_file).c_str(), "preview", nullptr, nullptr);
    if (!device) return std::nullopt;
    ListPreview preview;
    const bool made = preview_list_job(job, device, preview);
    papplDeviceClose(device);
    std::string stream;
    try {
        stream = read_whole_file(stream_file, AT_PREVIEW);
    } catch (const std::exception&) {
    }
    std::filesystem::remove(stream_file);
    if (!made || stream.empty()) return std::nullopt;
    ViewOptions view;
    view.dpi = 100;
    view.page_width_inches = driver.label.width_inches + 0.5;
    view.page_inches = driver.label.pitch_inches * PREVIEW_LABELS;
    view.margin_inches = 0.1;
    view.max_pages = 1;
    MemoryPages pages(view);
    Paper paper(view, pages);
    Warnings warnings;
    const Dialect dialect = detect_dialect(stream).value_or(driver.dialect);
    try {
        draw_stream(stream, dialect, paper, warnings, dialect == Dialect::Escp && needs_automatic_line_feed(stream));
    } catch (const PaperLimit&) {  // the labels after the first page
    }
    if (pages.pages.empty()) return std::nullopt;
    write_png(spool_file(job, "preview.png"), pages.pages.front());
    return preview.first_line;
}

void field(pappl_client_t* client, const char* name, const char* label, const char* input) {
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s</label></th><td>", name, label);
    papplClientHTMLPuts(client, input);
    papplClientHTMLPuts(client, "</td></tr>\n");
}

void upload_form(pappl_client_t* client, const DriverSpec& driver) {
    papplClientHTMLPuts(client, "<h2 class=\"title\">Print labels</h2>\n");
    papplClientHTMLStartForm(client, papplClientGetURI(client), true);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    field(client, "list", "Address list (CSV, TSV, text or vCard)", "<input type=\"file\" id=\"list\" name=\"list\" required>");
    field(client, "header", "First row names the columns", "<input type=\"checkbox\" id=\"header\" name=\"header\" value=\"yes\">");
    field(client, "lines", "Label lines, parted by | (empty: the first six columns)",
          "<input type=\"text\" id=\"lines\" name=\"lines\" placeholder=\"{First Name} {Last Name}|{City}\">");
    field(client, "copies", "Copies of each label", "<input type=\"number\" id=\"copies\" name=\"copies\" min=\"1\" max=\"32767\" value=\"1\">");
    field(client, "font", "Font or colour", "<input type=\"number\" id=\"font\" name=\"font\" min=\"0\" max=\"255\" value=\"0\">");
    if (prints_two_across(driver)) {
        field(client, "across", "Labels across", "<input type=\"number\" id=\"across\" name=\"across\" min=\"1\" max=\"2\" value=\"1\">");
    }
    papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"Show the labels\"></td></tr>\n</tbody></table></form>\n");
}

// The held job's preview and what can be done with it.
void show_preview(pappl_client_t* client, pappl_printer_t* printer, pappl_job_t* job, const std::string& first_line) {
    const int labels = papplJobGetImpressions(job);
    char path[1024];
    papplPrinterGetPath(printer, "print", path, sizeof path);
    papplClientHTMLPrintf(client, "<h2 class=\"title\">%d labels</h2>\n<p>The first %d as the printer will print them:</p>\n", labels,
                          std::min(labels, PREVIEW_LABELS));
    papplClientHTMLPrintf(client, "<p><img src=\"%s?preview=%d\" alt=\"%s\" style=\"max-width:100%%\"></p>\n", path, papplJobGetID(job),
                          first_line.c_str());
    papplClientHTMLStartForm(client, path, false);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"job-id\" value=\"%d\">", papplJobGetID(job));
    papplClientHTMLPuts(client, "<button name=\"action\" value=\"print\">Print</button> <button name=\"action\" value=\"cancel\">Cancel</button></form>\n");
}

// The uploaded list goes to the printer as any IPP client sends it, held, with
// the chosen settings as job attributes: so the job meets every rule a job
// meets. Its job, or nullptr with the reason.
pappl_job_t* submit_held(pappl_client_t* client, pappl_printer_t* printer, int num, cups_option_t* form, std::string& why) {
    const int port = papplSystemGetHostPort(papplPrinterGetSystem(printer));
    http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        why = "the printer could not be reached on this machine";
        return nullptr;
    }
    const std::string resource = "/ipp/print/" + std::string(papplPrinterGetName(printer));
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, resource.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, web_sender(client).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/octet-stream");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Labels from the web page");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "tagwell-header", nullptr, cupsGetOption("header", num, form) ? "yes" : "no");
    if (const char* lines = cupsGetOption("lines", num, form); lines && *lines) {
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "tagwell-lines", nullptr, lines);
    }
    for (const char* number : {"copies", "font", "across"}) {
        if (const char* value = cupsGetOption(number, num, form); value && *value) {
            ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, ("tagwell-" + std::string(number)).c_str(), std::atoi(value));
        }
    }
    ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), cupsGetOption("list", num, form));
    const int id = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
    if (id <= 0) why = cupsLastErrorString();
    ippDelete(response);
    httpClose(http);
    return id > 0 ? papplPrinterFindJob(printer, id) : nullptr;
}

// An uploaded list becomes a held job with the chosen settings, and its preview.
void take_upload(pappl_client_t* client, pappl_printer_t* printer, int num, cups_option_t* form) {
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(printer));
    if (!driver || !cupsGetOption("list", num, form)) return show_banner(client, "Choose a list to print.");
    std::string why;
    pappl_job_t* job = submit_held(client, printer, num, form, why);
    if (!job) return show_banner(client, "The printer did not take the list: " + why);
    const std::optional<std::string> first_line = draw_preview(job, *driver);
    if (!first_line) {
        const char* message = papplJobGetMessage(job);
        show_banner(client, std::string("This list cannot be printed: ") + (message ? message : "its labels could not be drawn"));
        papplJobCancel(job);
        return;
    }
    show_preview(client, printer, job, *first_line);
}

// Print or Cancel for a held job of the same browser's machine.
void act_on_upload(pappl_client_t* client, pappl_printer_t* printer, int num, cups_option_t* form) {
    const char* id = cupsGetOption("job-id", num, form);
    const char* action = cupsGetOption("action", num, form);
    pappl_job_t* job = id ? papplPrinterFindJob(printer, std::atoi(id)) : nullptr;
    if (!job || !action || web_sender(client) != papplJobGetUsername(job) || papplJobGetState(job) != IPP_JSTATE_HELD) {
        return show_banner(client, "There is no such list waiting to be printed.");
    }
    if (std::string(action) == "print") {
        papplJobRelease(job, papplJobGetUsername(job));
        return show_banner(client, "Printing job " + std::string(id) + ".");
    }
    papplJobCancel(job);
    show_banner(client, "Job " + std::string(id) + " cancelled.");
}

// The preview picture of a job, while its job waits.
bool send_preview(pappl_client_t* client, pappl_printer_t* printer, const char* id) {
    pappl_job_t* job = papplPrinterFindJob(printer, std::atoi(id));
    std::string png;
    try {
        if (job) png = read_whole_file(spool_file(job, "preview.png"), AT_PREVIEW);
    } catch (const std::exception&) {
    }
    if (png.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, png.size())) return false;
    return httpWrite2(papplClientGetHTTP(client), png.data(), png.size()) >= 0;
}

bool print_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    cups_option_t* form = nullptr;
    if (papplClientGetMethod(client) == HTTP_STATE_GET) {
        const int num = papplClientGetForm(client, &form);
        const char* preview = cupsGetOption("preview", num, form);
        const bool sent = preview ? send_preview(client, printer, preview) : true;
        cupsFreeOptions(num, form);
        if (preview) return sent && keep;
    }
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(printer));
    if (!driver) return false;
    std::string refused;
    int num = 0;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        // Read whole into memory by the framework: a body of unknown length is refused too.
        const off_t length = httpGetLength2(papplClientGetHTTP(client));
        if (length < 0 || length > (upload_limit_kilobytes() << 10)) {
            refused = "The list is larger than the limit of " + std::to_string(upload_limit_kilobytes()) + " KB.";
        } else {
            num = papplClientGetForm(client, &form);
            if (num == 0 || !papplClientIsValidForm(client, num, form)) refused = "The form was not sent from this page; try again.";
        }
    }
    papplClientHTMLPrinterHeader(client, printer, "Print labels", 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    if (!refused.empty()) show_banner(client, refused);
    else if (num > 0 && cupsGetOption("action", num, form)) act_on_upload(client, printer, num, form);
    else if (num > 0) take_upload(client, printer, num, form);
    upload_form(client, *driver);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    cupsFreeOptions(num, form);
    // A refused body was not read: the connection cannot carry another request.
    return keep && (refused.empty() || papplClientGetMethod(client) != HTTP_STATE_POST || num > 0);
}

}  // namespace

void add_print_page(pappl_printer_t* printer) { add_printer_page(printer, "print", "Print labels", print_page); }

}  // namespace tg
