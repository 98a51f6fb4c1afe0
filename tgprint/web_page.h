// What tgprint's own web pages share.
#pragma once

#include <pappl/pappl.h>
#include <strings.h>

#include <string>

namespace tg {

// What a page returns once its answer is sent: whether PAPPL reads the
// client's next request on the connection. A browser keeps it open; a client
// that asked to close it has it closed instead of held until it times out.
// Asked before the page answers, which clears the request's fields.
inline bool keeps_connection(pappl_client_t* client) {
    const char* connection = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_CONNECTION);
    return !connection || strcasecmp(connection, "close") != 0;
}

// A line at the top of a page saying what the posted form did.
inline void show_banner(pappl_client_t* client, const std::string& text) {
    papplClientHTMLPuts(client, "<div class=\"banner\">");
    papplClientHTMLEscape(client, text.c_str(), 0);
    papplClientHTMLPuts(client, "</div>\n");
}

// A page of the printer's own at NAME/SUBPATH, linked as `label` in its
// navigation bar and jobs section.
inline void add_printer_page(pappl_printer_t* printer, const char* subpath, const char* label, pappl_resource_cb_t page) {
    char path[1024];
    papplPrinterGetPath(printer, subpath, path, sizeof path);
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", page, printer);
    papplPrinterAddLink(printer, label, path, pappl_loptions_t(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_JOB));
}

// The web pages' style sheet, with the machine's own fonts, at /style.css.
void serve_own_style_sheet(pappl_system_t* system);

// The printer's page of label jobs (NAME/labeljobs), with why each job that
// did not print stopped; linked from the printer's pages.
void add_label_jobs_page(pappl_printer_t* printer);

// The page where a browser prints a list or a picture (NAME/print): upload,
// preview of the labels as they will print, print. Its jobs are sent as
// WEB_SENDER and the browser's address.
inline constexpr const char* WEB_SENDER = "web page, ";
void add_print_page(pappl_printer_t* printer);
// Uploads not printed go after an hour; all of them when `all`.
void forget_old_drafts(bool all);
// The largest upload the page takes (-o max-upload-kb=, 8192 by default).
long upload_limit_kilobytes();

}  // namespace tg
