// A printer's "Print labels" page: any browser uploads an address list or a
// picture, sees its labels a page at a time as the printer will print them,
// and prints. The upload is kept as a draft in the spool folder until it is
// printed, cancelled or an hour old; its preview is drawn by tgview's
// printer imitation from the printer bytes that the job's own code makes of
// the same file and choices, so that what the page shows is what the paper
// gets. Plain forms; a small script redraws the preview as choices change.
#include <fcntl.h>
#include <pappl/pappl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tgprint/document_format.h"
#include "tgprint/form_upload.h"
#include "tgprint/label_document.h"
#include "tgprint/label_jobs.h"
#include "tgprint/label_pictures.h"
#include "tgprint/option_words.h"
#include "tgprint/sender.h"
#include "tgprint/text_at_door.h"
#include "tgprint/web_page.h"

namespace tg {

namespace {

constexpr ErrorSite AT_DRAFT{0x0000, 0x0803};

// A page of the preview holds this many labels.
constexpr long PAGE_LABELS = 10;
constexpr int PREVIEW_DPI = 100;
constexpr std::time_t DRAFT_SECONDS = 3600;
// Drafts kept at most, in all and from one address. An address's new draft
// takes the place of its own oldest; when all places are taken by others'
// drafts, a new one is refused, so that no address can push out another's.
constexpr std::size_t DRAFTS = 32, DRAFTS_AN_ADDRESS = 4;

// A list or picture uploaded and not yet printed.
struct Draft {
    int printer;
    std::string address;  // the browser's machine
    std::string file;    // in the spool folder
    std::string format;  // its MIME type, from its first bytes
    std::string name;    // as the browser named it
    std::time_t made;
};

std::mutex drafts_lock;
std::map<std::string, Draft> drafts;  // by their unguessable names

std::string draft_file(const std::string& id) { return spool_folder() + "/web-" + id; }

std::string new_draft_id() {
    unsigned char random[16];
    if (getrandom(random, sizeof random, 0) != long(sizeof random)) return {};
    std::string id;
    for (const unsigned char b : random) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

// Forgets a draft and its file; the lock is held.
void forget_locked(std::map<std::string, Draft>::iterator draft) {
    ::unlink(draft->second.file.c_str());
    drafts.erase(draft);
}

void forget_draft(const std::string& id) {
    const std::lock_guard hold(drafts_lock);
    if (auto found = drafts.find(id); found != drafts.end()) forget_locked(found);
}

// Keeps the draft, in place of its address's oldest when that address has
// its share; false when the store is full.
bool keep_draft(const std::string& id, Draft draft) {
    const std::lock_guard hold(drafts_lock);
    auto oldest = drafts.end();
    std::size_t own = 0;
    for (auto d = drafts.begin(); d != drafts.end(); ++d) {
        if (d->second.address != draft.address) continue;
        ++own;
        if (oldest == drafts.end() || d->second.made < oldest->second.made) oldest = d;
    }
    if (own >= DRAFTS_AN_ADDRESS || (drafts.size() >= DRAFTS && own > 0)) forget_locked(oldest);
    else if (drafts.size() >= DRAFTS) return false;
    drafts.emplace(id, std::move(draft));
    return true;
}

// The draft `id` of this address and printer.
std::optional<Draft> find_draft(const std::string& id, const std::string& address, int printer) {
    const std::lock_guard hold(drafts_lock);
    const auto found = drafts.find(id);
    if (found == drafts.end() || found->second.address != address || found->second.printer != printer) return std::nullopt;
    return found->second;
}

// Who sends from the web page: the browser's machine, by its address (not by
// the Host: the request names, which any browser may send).
std::string web_sender(pappl_client_t* client) { return std::string(WEB_SENDER) + client_address(client); }

// ---- the choices of the form, as job attributes

const char* choice(const UploadedForm& form, const char* name) { return cupsGetOption(name, form.num, form.fields); }

void add_choices(ipp_t* ipp, const UploadedForm& form) {
    // A value not offered is passed on as it is, for the setting's check to name.
    const char* header = choice(form, "header");
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, "tagwell-header", nullptr, header && *header ? header : "auto");
    if (const char* lines = choice(form, "lines"); lines && *lines) ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_TEXT, "tagwell-lines", nullptr, lines);
    for (const char* number : {"copies", "font", "across"}) {
        const char* value = choice(form, number);
        if (!value || !*value) continue;
        const std::string name = "tagwell-" + std::string(number);
        // Not a number: passed on as it is, for the setting's check to name.
        if (const auto n = whole_number(value, INT_MIN, INT_MAX)) ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, name.c_str(), int(*n));
        else ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_KEYWORD, name.c_str(), nullptr, value);
    }
}

// ---- the page

void field(pappl_client_t* client, const char* name, const char* label, const std::string& input) {
    papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">%s</label></th><td>", name, label);
    papplClientHTMLPuts(client, input.c_str());
    papplClientHTMLPuts(client, "</td></tr>\n");
}

// A field of the posted form, or `otherwise`.
std::string form_text(const UploadedForm* form, const char* name, const char* otherwise) {
    const char* value = form ? choice(*form, name) : nullptr;
    return value ? value : otherwise;
}

// The field as it was posted, again in its input: escaped for an attribute.
std::string kept(const UploadedForm* form, const char* name, const char* otherwise) {
    return html_escaped(form_text(form, name, otherwise));
}

void choices_table(pappl_client_t* client, const DriverSpec& driver, const UploadedForm* form, bool has_draft) {
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    if (has_draft) {
        field(client, "list", "Another list or picture (none: keep the one shown)", "<input type=\"file\" id=\"list\" name=\"list\">");
    } else {
        field(client, "list", "Address list (CSV, TSV, text or vCard) or picture", "<input type=\"file\" id=\"list\" name=\"list\" required>");
    }
    const std::string header = form_text(form, "header", "auto");
    std::string header_choices = "<select id=\"header\" name=\"header\">";
    for (const auto& [value, title] : {std::pair{"auto", "When it looks like names of columns"}, {"yes", "Yes"}, {"no", "No"}}) {
        header_choices += std::string("<option value=\"") + value + "\"" + (header == value ? " selected>" : ">") + title + "</option>";
    }
    field(client, "header", "First row names the columns", header_choices + "</select>");
    field(client, "lines", "Label lines, parted by | (empty: the first six columns)",
          "<input type=\"text\" id=\"lines\" name=\"lines\" placeholder=\"{First Name} {Last Name}|{City}\" value=\"" + kept(form, "lines", "") + "\">");
    field(client, "copies", "Copies of each label",
          "<input type=\"number\" id=\"copies\" name=\"copies\" min=\"1\" max=\"32767\" value=\"" + kept(form, "copies", "1") + "\">");
    field(client, "font", "Font or colour", "<input type=\"number\" id=\"font\" name=\"font\" min=\"0\" max=\"255\" value=\"" + kept(form, "font", "0") + "\">");
    if (prints_two_across(driver)) {
        field(client, "across", "Labels across",
              "<input type=\"number\" id=\"across\" name=\"across\" min=\"1\" max=\"2\" value=\"" + kept(form, "across", "1") + "\">");
    }
    papplClientHTMLPuts(client, "<tr><th></th><td><button name=\"action\" value=\"show\">Show the labels</button></td></tr>\n</tbody></table>\n");
}

std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? (unsigned char)bytes[i + 2] : 0);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// A page of the draft's labels, as the printer prints them, and what can be
// done with them; or why they cannot be printed, and no Print button.
void show_preview(pappl_client_t* client, pappl_printer_t* printer, const DriverSpec& driver, const std::string& id, const Draft& draft,
                  const UploadedForm& form) {
    const DrawingTurn turn;
    if (!turn) return show_banner(client, "The server is busy drawing other previews; try again in a moment.");
    ipp_t* chosen = ippNew();
    add_choices(chosen, form);
    const LabelSettings settings(printer, chosen);
    std::optional<LabelDocument> document;
    try {
        document.emplace(driver, settings, read_whole_file(draft.file, AT_DRAFT), draft.format);
    } catch (const std::exception& e) {
        ippDelete(chosen);
        return show_banner(client, draft.name + " cannot be printed: " + e.what());
    }
    ippDelete(chosen);
    const long labels = document->labels(), pages = (labels + PAGE_LABELS - 1) / PAGE_LABELS;
    const long page = std::clamp<long>(whole_number(form_text(&form, "page", "1"), 1, LONG_MAX).value_or(1), 1, pages);
    const long first = (page - 1) * PAGE_LABELS, shown = std::min(PAGE_LABELS, labels - first);
    papplClientHTMLPrintf(client, "<input type=\"hidden\" name=\"draft\" value=\"%s\">\n", id.c_str());
    papplClientHTMLPrintf(client, "<h2 class=\"title\">%ld label%s</h2>\n<p>", labels, labels == 1 ? "" : "s");
    papplClientHTMLEscape(client, draft.name.c_str(), 0);
    if (pages > 1) {
        papplClientHTMLPrintf(client, ": labels %ld to %ld, page %ld of %ld, as the printer will print them.</p>\n", first + 1, first + shown, page, pages);
    } else {
        papplClientHTMLPuts(client, ", as the printer will print it.</p>\n");
    }
    const std::optional<DrawnLabels> drawn = draw_labels(driver, *document, first, PAGE_LABELS, PREVIEW_DPI);
    if (!drawn) {
        show_banner(client, "These labels could not be drawn.");
    } else {
        papplClientHTMLPuts(client, ("<p><img src=\"data:image/png;base64," + base64(drawn->png) + "\" alt=\"").c_str());
        papplClientHTMLEscape(client, drawn->first_line.c_str(), 0);
        papplClientHTMLPuts(client, "\" style=\"max-width:100%;border:1px solid #999\"></p>\n");
    }
    papplClientHTMLPuts(client, "<p>");
    if (page > 1) papplClientHTMLPrintf(client, "<button name=\"page\" value=\"%ld\">Previous labels</button> ", page - 1);
    if (page < pages) papplClientHTMLPrintf(client, "<button name=\"page\" value=\"%ld\">Next labels</button> ", page + 1);
    papplClientHTMLPrintf(client, "<button name=\"action\" value=\"print\">Print %ld label%s</button> ", labels, labels == 1 ? "" : "s");
    papplClientHTMLPuts(client, "<button name=\"action\" value=\"cancel\">Cancel</button></p>\n");
}

// The draft goes to the printer as any IPP client sends a document, with the
// choices as job attributes: so the job meets every rule a job meets. The
// job's number, or nothing with the reason.
std::optional<int> submit_draft(pappl_client_t* client, pappl_printer_t* printer, const Draft& draft, const UploadedForm& form, std::string& why) {
    const int port = papplSystemGetHostPort(papplPrinterGetSystem(printer));
    http_t* http = httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        why = "the printer could not be reached on this machine";
        return std::nullopt;
    }
    const std::string resource = "/ipp/print/" + std::string(papplPrinterGetName(printer));
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, resource.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, web_sender(client).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, draft.format.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, draft.name.c_str());
    add_choices(request, form);
    ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), draft.file.c_str());
    // A job refused for its document is named in the answer too.
    const bool taken = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
    const int id = taken ? ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0) : 0;
    if (id <= 0) why = cupsLastErrorString();
    ippDelete(response);
    httpClose(http);
    return id > 0 ? std::optional<int>(id) : std::nullopt;
}

// The posted form's file becomes a new draft, else the draft it names goes
// on; then it is shown, printed or cancelled. A file the page does not print
// is said so.
void act_on_form(pappl_client_t* client, pappl_printer_t* printer, const DriverSpec& driver, const UploadedForm& form, const std::string& new_id) {
    const std::string address = client_address(client);
    const int printer_id = papplPrinterGetID(printer);
    std::string id = form_text(&form, "draft", "");
    if (!form.file_name.empty()) {
        // The name becomes the job's: cleaned before the framework keeps it.
        Draft draft{printer_id, address, draft_file(new_id), "", clean_text(form.file_name), std::time(nullptr)};
        const char* format = document_format_of_file(draft.file);
        if (!format || !is_label_document(format)) {
            ::unlink(draft.file.c_str());
            return show_banner(client, draft.name + " is neither an address list nor a picture the printer knows.");
        }
        draft.format = format;
        if (find_draft(id, address, printer_id)) forget_draft(id);
        if (!keep_draft(new_id, draft)) {
            ::unlink(draft.file.c_str());
            return show_banner(client, "The server is busy keeping other uploads; try again in a few minutes.");
        }
        id = new_id;
    } else {
        ::unlink(draft_file(new_id).c_str());
    }
    const std::optional<Draft> draft = find_draft(id, address, printer_id);
    if (!draft) return show_banner(client, "Choose a list or a picture to print.");
    const std::string action = form_text(&form, "action", "show");
    if (action == "cancel") {
        forget_draft(id);
        return show_banner(client, draft->name + " was not printed.");
    }
    if (action != "print") return show_preview(client, printer, driver, id, *draft, form);
    std::string why;
    const std::optional<int> job = submit_draft(client, printer, *draft, form, why);
    if (!job) return show_banner(client, "The printer did not take " + draft->name + ": " + why);
    forget_draft(id);
    char jobs[1024];
    papplPrinterGetPath(printer, "labeljobs", jobs, sizeof jobs);
    papplClientHTMLPrintf(client, "<div class=\"banner\">Printing job %d. <a href=\"%s\">Label jobs</a></div>\n", *job, jobs);
}

// With scripts on, the preview is redrawn as a choice changes, without
// leaving the page; the draft's file is sent once.
constexpr const char* REDRAW_SCRIPT = R"(<script>
(() => {
  const form = document.getElementById('preview').closest('form');
  const file = document.getElementById('list');
  let asked = 0;
  const redraw = async (submitter) => {
    const data = new FormData(form, submitter);
    if (form.querySelector('[name=draft]') && !file.dataset.changed) data.delete('list');
    const mine = ++asked;
    const answer = await fetch(form.getAttribute('action'), { method: 'POST', body: data });
    const page = new DOMParser().parseFromString(await answer.text(), 'text/html');
    const fresh = page.getElementById('preview');
    if (mine !== asked || !fresh) return;
    document.getElementById('preview').replaceWith(fresh);
    delete file.dataset.changed;
  };
  form.addEventListener('change', (e) => {
    if (e.target === file) file.dataset.changed = 'yes';
    if (e.target === file || form.querySelector('[name=draft]')) redraw(null);
  });
  form.addEventListener('submit', (e) => {
    const button = e.submitter;
    if (button && button.name === 'action' && button.value !== 'show') {
      if (!file.dataset.changed) file.disabled = true;
      return;
    }
    e.preventDefault();
    redraw(button);
  });
})();
</script>
)";

// Reads a refused body, not too large, to its end: a browser that is still
// sending when the connection closes shows no answer at all.
bool pass_over_body(pappl_client_t* client, off_t length) {
    if (length < 0 || length > (off_t(64) << 20)) return false;
    char buffer[1 << 16];
    for (off_t done = 0; done < length;) {
        const ssize_t n = httpRead2(papplClientGetHTTP(client), buffer, std::size_t(std::min<off_t>(sizeof buffer, length - done)));
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The form that uploads a list, as the framework starts one, with the
// upload limit it states being the server's own (the framework's says 2 MB).
void start_upload_form(pappl_client_t* client) {
    char token[256];
    papplClientHTMLPrintf(client,
                          "          <form action=\"%s\" id=\"form\" method=\"POST\" enctype=\"multipart/form-data\">\n"
                          "          <input type=\"hidden\" name=\"session\" value=\"%s\">\n"
                          "          <input type=\"hidden\" name=\"MAX_FILE_SIZE\" value=\"%ld\">\n",
                          papplClientGetURI(client), papplClientGetCSRFToken(client, token, sizeof token), upload_limit_kilobytes() << 10);
}

bool print_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(printer));
    if (!driver) return false;
    UploadedForm form;
    std::string refused;
    bool read_whole = true;
    const std::string id = new_draft_id();
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        const long limit = upload_limit_kilobytes() << 10;
        const off_t length = httpGetLength2(papplClientGetHTTP(client));
        const bool fits = length >= 0 && length <= limit;
        const int fd = id.empty() || !fits ? -1 : ::open(draft_file(id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (!fits) {
            refused = "The upload is larger than the limit of " + std::to_string(upload_limit_kilobytes()) + " KB.";
            read_whole = pass_over_body(client, length);
        } else if (fd < 0) {
            refused = "The server cannot keep the upload now; try again.";
            read_whole = false;
        } else if (const auto wrong = read_uploaded_form(client, "list", fd, form)) {
            refused = "The form could not be read: " + *wrong + ".";
            read_whole = false;
        } else if (!papplClientIsValidForm(client, form.num, form.fields)) {
            refused = "The form was not sent from this page; try again.";
        }
        if (fd >= 0) ::close(fd);
        if (fd >= 0 && !refused.empty()) ::unlink(draft_file(id).c_str());
    }
    papplClientHTMLPrinterHeader(client, printer, "Print labels", 0, nullptr, nullptr);
    papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
    start_upload_form(client);
    const bool posted = papplClientGetMethod(client) == HTTP_STATE_POST && refused.empty();
    const std::string named = posted ? form_text(&form, "draft", "") : "";
    choices_table(client, *driver, posted ? &form : nullptr, posted && (!form.file_name.empty() || !named.empty()));
    papplClientHTMLPuts(client, "<div id=\"preview\">\n");
    if (!refused.empty()) show_banner(client, refused);
    else if (posted) act_on_form(client, printer, *driver, form, id);
    papplClientHTMLPuts(client, "</div></form>\n");
    papplClientHTMLPuts(client, REDRAW_SCRIPT);
    papplClientHTMLPuts(client, "</div></div>\n");
    papplClientHTMLPrinterFooter(client);
    // A body not read whole cannot be followed by another request.
    return keep && read_whole;
}

}  // namespace

void add_print_page(pappl_printer_t* printer) { add_printer_page(printer, "print", "Print labels", print_page); }

void forget_old_drafts(bool all) {
    const std::lock_guard hold(drafts_lock);
    const std::time_t now = std::time(nullptr);
    for (auto d = drafts.begin(); d != drafts.end();) {
        auto next = std::next(d);
        if (all || now - d->second.made > DRAFT_SECONDS) forget_locked(d);
        d = next;
    }
    if (!all) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(spool_folder(), ec)) {
        if (entry.path().filename().string().starts_with("web-")) std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace tg
