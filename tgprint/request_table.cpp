/*
 * Decides who may make each request. One table pairs IPP operations with a Who, and another pairs
 * web paths with one Who for asking for the page and one for posting its form. Lookups scan a
 * table in order and take the first row that matches. Anything no row names gets Who::Nobody. Page
 * paths that begin "/{printer}" stand for any single name component, and request_table_text
 * renders both tables as Markdown.
 */
#include "tgprint/request_table.h"

#include <algorithm>

namespace tg {

namespace {

// One row of OPERATIONS. If an operation were listed twice, only its first row would ever apply.
struct OperationRule {
    ipp_op_t op;
    Who who;
};

// Printing and looking are everyone's; a job is its sender's; the printers'
// state, settings and subscriptions (whose notifications name other
// people's jobs) are the owner's.
constexpr OperationRule OPERATIONS[] = {
    {IPP_OP_PRINT_JOB, Who::Anyone},
    {IPP_OP_VALIDATE_JOB, Who::Anyone},
    {IPP_OP_CREATE_JOB, Who::Anyone},
    {IPP_OP_GET_JOBS, Who::Anyone},  // a sender sees only their own
    {IPP_OP_CANCEL_MY_JOBS, Who::Anyone},
    {IPP_OP_GET_PRINTER_ATTRIBUTES, Who::Anyone},
    {IPP_OP_GET_PRINTER_SUPPORTED_VALUES, Who::Anyone},
    {IPP_OP_GET_PRINTERS, Who::Anyone},
    {IPP_OP_GET_SYSTEM_ATTRIBUTES, Who::Anyone},
    {IPP_OP_CUPS_GET_DEFAULT, Who::Anyone},
    {IPP_OP_CUPS_GET_PRINTERS, Who::Anyone},
    {IPP_OP_IDENTIFY_PRINTER, Who::Anyone},
    {IPP_OP_SEND_DOCUMENT, Who::Sender},
    {IPP_OP_CLOSE_JOB, Who::Sender},
    {IPP_OP_CANCEL_JOB, Who::Sender},
    {IPP_OP_HOLD_JOB, Who::Sender},
    {IPP_OP_RELEASE_JOB, Who::Sender},
    {IPP_OP_GET_JOB_ATTRIBUTES, Who::Sender},
    {IPP_OP_CANCEL_CURRENT_JOB, Who::Owner},
    {IPP_OP_CANCEL_JOBS, Who::Owner},
    {IPP_OP_SET_PRINTER_ATTRIBUTES, Who::Owner},
    {IPP_OP_PAUSE_PRINTER, Who::Owner},
    {IPP_OP_PAUSE_PRINTER_AFTER_CURRENT_JOB, Who::Owner},
    {IPP_OP_RESUME_PRINTER, Who::Owner},
    {IPP_OP_ENABLE_PRINTER, Who::Owner},
    {IPP_OP_DISABLE_PRINTER, Who::Owner},
    {IPP_OP_HOLD_NEW_JOBS, Who::Owner},
    {IPP_OP_RELEASE_HELD_NEW_JOBS, Who::Owner},
    {IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, Who::Owner},
    {IPP_OP_CREATE_JOB_SUBSCRIPTIONS, Who::Owner},
    {IPP_OP_CREATE_SYSTEM_SUBSCRIPTIONS, Who::Owner},
    {IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, Who::Owner},
    {IPP_OP_GET_SUBSCRIPTIONS, Who::Owner},
    {IPP_OP_RENEW_SUBSCRIPTION, Who::Owner},
    {IPP_OP_CANCEL_SUBSCRIPTION, Who::Owner},
    {IPP_OP_GET_NOTIFICATIONS, Who::Owner},
    {IPP_OP_CREATE_PRINTER, Who::Owner},
    {IPP_OP_DELETE_PRINTER, Who::Owner},
    {IPP_OP_SET_SYSTEM_ATTRIBUTES, Who::Owner},
    {IPP_OP_DISABLE_ALL_PRINTERS, Who::Owner},
    {IPP_OP_ENABLE_ALL_PRINTERS, Who::Owner},
    {IPP_OP_PAUSE_ALL_PRINTERS, Who::Owner},
    {IPP_OP_PAUSE_ALL_PRINTERS_AFTER_CURRENT_JOB, Who::Owner},
    {IPP_OP_RESUME_ALL_PRINTERS, Who::Owner},
    {IPP_OP_SHUTDOWN_ALL_PRINTERS, Who::Owner},
    {IPP_OP_PAPPL_FIND_DEVICES, Who::Owner},
    {IPP_OP_PAPPL_FIND_DRIVERS, Who::Owner},
};

// One row of PAGES. Who::Nobody in `post` refuses any form sent to that path.
struct PageRule {
    std::string_view path;  // a printer's page begins "/{printer}"
    Who get, post;
};

// The server's pages and a printer's. A printer's own page lists every
// job with its sender and has the owner's buttons; other people are shown
// the Print labels page instead (see the request gate).
constexpr PageRule PAGES[] = {
    {"/", Who::Anyone, Who::Owner},
    {"/favicon.png", Who::Anyone, Who::Nobody},
    {"/navicon.png", Who::Anyone, Who::Nobody},
    {"/style.css", Who::Anyone, Who::Nobody},
    {"/addprinter", Who::Owner, Who::Owner},
    {"/config", Who::Owner, Who::Owner},
    {"/network", Who::Owner, Who::Owner},
    {"/network-wifi", Who::Owner, Who::Owner},
    {"/security", Who::Owner, Who::Owner},
    {"/logs", Who::Owner, Who::Owner},
    {"/logfile.txt", Who::Owner, Who::Nobody},
    {"/tls-install-crt", Who::Owner, Who::Owner},
    {"/tls-new-crt", Who::Owner, Who::Owner},
    {"/tls-new-csr", Who::Owner, Who::Owner},
    {"/{printer}", Who::Owner, Who::Owner},
    {"/{printer}/", Who::Owner, Who::Owner},
    {"/{printer}/print", Who::Anyone, Who::Anyone},
    {"/{printer}/labeljobs", Who::Anyone, Who::Owner},  // a sender sees only their own
    {"/{printer}/jobs", Who::Owner, Who::Owner},
    {"/{printer}/cancelall", Who::Owner, Who::Owner},
    {"/{printer}/delete", Who::Owner, Who::Owner},
    {"/{printer}/config", Who::Owner, Who::Owner},
    {"/{printer}/media", Who::Owner, Who::Owner},
    {"/{printer}/printing", Who::Owner, Who::Owner},
    {"/{printer}/supplies", Who::Owner, Who::Owner},
    {"/{printer}/icon-sm.png", Who::Anyone, Who::Nobody},
    {"/{printer}/icon-md.png", Who::Anyone, Who::Nobody},
    {"/{printer}/icon-lg.png", Who::Anyone, Who::Nobody},
};

// The placeholder prefix. path_matches cuts its length off a pattern to get the tail that must
// follow the printer's name.
constexpr std::string_view PRINTER = "/{printer}";

// Whether `path` is the table's `pattern`, a printer's name standing for
// "{printer}": one path component of letters, digits, '-' and '_', as
// printers are named.
bool path_matches(std::string_view pattern, std::string_view path) {
    // Patterns without the placeholder compare the whole path exactly.
    if (!pattern.starts_with(PRINTER)) return pattern == path;
    // Both "" and "/" fail here, because a printer path needs a slash and at least one name
    // character.
    if (path.size() < 2 || path[0] != '/') return false;
    // The name ends at the next slash, or at the path's end when find returns npos, which min
    // clamps to size.
    const std::size_t end = std::min(path.find('/', 1), path.size());
    // Rejects an empty name, as in "//jobs".
    if (end == 1) return false;
    for (const char c : path.substr(1, end - 1)) {
        // Only ASCII letters, digits, '-', '_' and '.' are accepted. Any other byte, such as '%'
        // or a non-ASCII byte, refuses the match.
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!word) return false;
    }
    // The tails must be equal. For "/{printer}/jobs" against "/zebra/jobs", end is 6 and both
    // tails are "/jobs". For "/{printer}" against "/zebra", both tails are empty.
    return path.substr(end) == pattern.substr(PRINTER.size());
}

}  // namespace

// Gives words for the Markdown table. The last return covers a value outside the four enumerators.
const char* who_words(Who who) {
    switch (who) {
        case Who::Anyone: return "anyone who may print";
        case Who::Sender: return "the job's sender";
        case Who::Owner: return "the owner";
        case Who::Nobody: return "nobody";
    }
    return "nobody";
}

// An operation with no row, including one a newer framework adds, is refused as Who::Nobody.
Who operation_rule(ipp_op_t op) {
    for (const OperationRule& rule : OPERATIONS) {
        if (rule.op == op) return rule.who;
    }
    return Who::Nobody;
}

// Tells a listed operation from an unlisted one, which operation_rule cannot do when a rule is
// Nobody.
bool operation_in_table(ipp_op_t op) {
    for (const OperationRule& rule : OPERATIONS) {
        if (rule.op == op) return true;
    }
    return false;
}

// The server paths come before the printer patterns, so "/config" gets the server's row even
// though "config" would also pass as a printer name. An unmatched path gives Nobody for both
// methods.
Who page_rule(std::string_view path, bool post) {
    for (const PageRule& rule : PAGES) {
        if (path_matches(rule.path, path)) return post ? rule.post : rule.get;
    }
    return Who::Nobody;
}

bool is_printer_home(std::string_view path) { return path_matches("/{printer}", path) || path_matches("/{printer}/", path); }

// Rows follow table order, ippOpString names each operation, and each path is wrapped in
// backticks.
std::string request_table_text() {
    std::string text = "| IPP operation | who may |\n| --- | --- |\n";
    for (const OperationRule& rule : OPERATIONS) text += "| " + std::string(ippOpString(rule.op)) + " | " + who_words(rule.who) + " |\n";
    text += "\n| web page | to see it | to send its forms |\n| --- | --- | --- |\n";
    for (const PageRule& rule : PAGES) {
        text += "| `" + std::string(rule.path) + "` | " + who_words(rule.get) + " | " + who_words(rule.post) + " |\n";
    }
    return text;
}

}  // namespace tg
