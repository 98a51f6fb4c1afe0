// libpappl 1.3's page template (client-webif.c) writes pages that shut out
// people who do not see them: no language on <html>, a home link that is a
// picture without words, no landmarks, empty table headers; and its own
// forms leave most fields without a name a screen reader could say. It has
// no way to change the template, so the pages are mended as they are sent:
// libpappl writes every page with libcups's public httpWrite2, which is
// defined here, in front of libcups's (the dynamic linker finds the
// program's definition first; libpappl calls it through its procedure
// linkage table). A write is mended only within a page that began with the
// template's fixed start in a chunked text/html answer, and only at fixed
// fragments of PAPPL 1.3.1's template; every other body, IPP's above all,
// passes as it came. The page's language is the one PAPPL chose from the
// browser's Accept-Language, kept by a definition of httpClearFields in
// front of libcups's. The server refuses to start when these definitions
// are not the ones libpappl calls (page_mending_missing).
#include <cups/http.h>
#include <dlfcn.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "tgprint/pappl_workarounds.h"

namespace {

using Write = ssize_t (*)(http_t*, const char*, size_t);

Write libcups_write() {
    static const auto write = tg::next_definition<Write>("httpWrite2");
    return write;
}

// Fragments PAPPL 1.3.1's template writes each in one piece, and what they
// become: words for the home picture, landmarks for the navigation bars,
// the content and the footer, and a cell in place of a table header with
// nothing in it.
struct Fragment {
    std::string_view from, to;
};
constexpr Fragment FRAGMENTS[] = {
    {"<img src=\"/navicon.png\">", "<img src=\"/navicon.png\" alt=\"Home\">"},
    {"<div class=\"header\">\n      <div class=\"row\">\n        <div class=\"col-12 nav\">",
     "<div class=\"header\" role=\"banner\">\n      <div class=\"row\">\n        <div class=\"col-12 nav\" role=\"navigation\" aria-label=\"Site\">"},
    {"<div class=\"header2\">", "<div class=\"header2\" role=\"navigation\" aria-label=\"Printer\">"},
    {"<div class=\"content\">", "<div class=\"content\" role=\"main\">"},
    {"<div class=\"footer\">", "<div class=\"footer\" role=\"contentinfo\">"},
    {"<th></th>", "<td></td>"},
};
constexpr std::string_view PAGE_START = "<!DOCTYPE html>\n<html>\n";

// The languages PAPPL 1.3.1 has its texts in (loc.c); a page in any other
// is in English.
constexpr std::string_view PAPPL_LANGUAGES[] = {"de", "en", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// The browser's languages (Accept-Language) of the request this client
// thread answers, kept from before PAPPL clears the request's fields to
// answer it.
thread_local std::string asked_languages;

std::optional<std::string_view> pappl_language(std::string_view code) {
    for (std::string_view known : PAPPL_LANGUAGES) {
        if (code.size() == known.size() && ::strncasecmp(code.data(), known.data(), code.size()) == 0) return known;
    }
    return std::nullopt;
}

// The language PAPPL chose for the page, as it chooses (client-loc.c): the
// first of the browser's it has, or the first's language without its region.
std::string_view page_language() {
    std::string_view asked = asked_languages;
    while (!asked.empty()) {
        const std::size_t end = std::min(asked.find(','), asked.size());
        std::string_view code = asked.substr(0, std::min(asked.find(';'), end));
        while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
        if (const auto known = pappl_language(code)) return *known;
        if (code.size() > 2) {
            if (const auto known = pappl_language(code.substr(0, 2))) return *known;
        }
        asked.remove_prefix(std::min(end + 1, asked.size()));
        while (!asked.empty() && asked.front() == ' ') asked.remove_prefix(1);
    }
    return "en";
}

// The page this client thread is sending (PAPPL answers each client on a
// thread of its own), and where its writer stands in the HTML: a form
// field with no name of its own is named after its row's header, which
// PAPPL writes in pieces.
struct Page {
    http_t* http = nullptr;
    bool in_header_cell = false;
    int in_label = 0;
    int open_divs = 0;
    std::string row_header;
};
thread_local Page page;

// Whether the answer being written on `http` is a page: chunked HTML.
bool answers_with_page(http_t* http) {
    const char* type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    return httpIsChunked(http) && type && std::strncmp(type, "text/html", 9) == 0;
}

bool starts_page(http_t* http, std::string_view text) { return text.substr(0, PAGE_START.size()) == PAGE_START && answers_with_page(http); }

void replace_fragments(std::string& text) {
    for (const Fragment& f : FRAGMENTS) {
        for (std::size_t at = text.find(f.from); at != std::string::npos; at = text.find(f.from, at + f.to.size())) text.replace(at, f.from.size(), f.to);
    }
}

bool starts_with(std::string_view text, std::size_t at, std::string_view word) { return text.substr(at, word.size()) == word; }

// Whether the tag at `at` is `name`'s, not one whose name only begins so (<th, <thead).
bool is_tag(std::string_view text, std::size_t at, std::string_view name) {
    const std::size_t end = at + name.size();
    return starts_with(text, at, name) && (end == text.size() || text[end] == '>' || text[end] == ' ');
}

// Whether the form field whose tag starts at `at` needs a name: it is not
// inside a <label>, says nothing of its own of id or aria-label in what
// this write has of it, and is one a person fills in.
bool needs_name(std::string_view text, std::size_t at) {
    if (page.in_label > 0 || page.row_header.empty()) return false;
    const std::string_view tag = text.substr(at, text.find('>', at) - at);
    for (const char* named : {" id=", "aria-label", "type=\"hidden\"", "type=\"submit\"", "type=\"radio\"", "type=\"button\""}) {
        if (tag.find(named) != std::string_view::npos) return false;
    }
    return true;
}

std::string attribute_text(const std::string& words) {
    std::string out;
    for (char c : words) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    while (!out.empty() && (out.back() == ':' || out.back() == ' ')) out.pop_back();
    return out;
}

// Where the tag at `at` leaves the writer: in a row's header cell, past
// its row, in or out of a <label>.
void follow_tag(std::string_view text, std::size_t at) {
    if (is_tag(text, at, "<th")) {
        page.in_header_cell = true;
        page.row_header.clear();
    } else if (is_tag(text, at, "</th")) {
        page.in_header_cell = false;
    } else if (is_tag(text, at, "</tr")) {
        page.row_header.clear();
    } else if (is_tag(text, at, "<div")) {
        ++page.open_divs;
    } else if (is_tag(text, at, "</div") && page.open_divs > 0) {
        --page.open_divs;
    } else if (is_tag(text, at, "<label")) {
        ++page.in_label;
    } else if (is_tag(text, at, "</label") && page.in_label > 0) {
        --page.in_label;
    }
}

// Some of PAPPL's pages (Delete Printer, Logs) leave their content open
// when the footer comes, which puts the footer inside the page's main
// content: the footer first closes what is open.
void close_content_before_footer(std::string_view text, std::size_t at, std::string& out) {
    if (!starts_with(text, at, "<div class=\"footer\"")) return;
    for (; page.open_divs > 0; --page.open_divs) out += "</div>";
}

// When a form field that needs a name starts at `at`, writes its tag's
// name with the name of its row into `out` and says how much of `text` that
// took; else 0.
std::size_t name_field(std::string_view text, std::size_t at, std::string& out) {
    for (std::string_view field : {"<select", "<input", "<textarea"}) {
        if (is_tag(text, at, field) && needs_name(text, at)) {
            out.append(field).append(" aria-label=\"").append(attribute_text(page.row_header)).append("\"");
            return field.size();
        }
    }
    return 0;
}

// Follows the page's rows and labels through `text`, naming fields as it goes.
std::string name_fields(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    bool in_tag = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '<') {
            in_tag = true;
            close_content_before_footer(text, at, out);
            follow_tag(text, at);
            if (const std::size_t named = name_field(text, at, out)) {
                at += named - 1;
                continue;
            }
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag && page.in_header_cell) {
            page.row_header += c;
        }
        out += c;
    }
    return out;
}

std::string mended(std::string_view text) {
    std::string out(text);
    if (out.compare(0, PAGE_START.size(), PAGE_START) == 0) {
        out.replace(0, PAGE_START.size(), "<!DOCTYPE html>\n<html lang=\"" + std::string(page_language()) + "\">\n");
    }
    replace_fragments(out);
    return name_fields(out);
}

}  // namespace

extern "C" ssize_t httpWrite2(http_t* http, const char* buffer, size_t length) {
    const std::string_view text(buffer ? buffer : "", buffer ? length : 0);
    if (starts_page(http, text)) {
        page = Page{};
        page.http = http;
    } else if (page.http == http && !answers_with_page(http)) {
        page = Page{};  // a page cut short, and the connection's next answer is no page
    }
    if (page.http != http || length == 0) {
        if (page.http == http) page = Page{};  // the answer's last chunk
        return libcups_write()(http, buffer, length);
    }
    const std::string out = mended(text);
    const ssize_t written = libcups_write()(http, out.data(), out.size());
    return written < 0 ? written : ssize_t(length);
}

extern "C" void httpClearFields(http_t* http) {
    using Clear = void (*)(http_t*);
    static const auto clear = tg::next_definition<Clear>("httpClearFields");
    if (http) {
        const char* languages = httpGetField(http, HTTP_FIELD_ACCEPT_LANGUAGE);
        asked_languages = languages ? languages : "";
    }
    clear(http);
}

std::string tg::page_mending_missing() {
    if (!stands_in_front("httpWrite2", reinterpret_cast<const void*>(&httpWrite2)) || !pappl_calls_through_plt("httpWrite2") ||
        !stands_in_front("httpClearFields", reinterpret_cast<const void*>(&httpClearFields)) || !pappl_calls_through_plt("httpClearFields")) {
        return "libpappl does not write its web pages through tgprint's httpWrite2, which gives them a language, landmarks and "
               "names for their pictures, links and fields";
    }
    return {};
}
