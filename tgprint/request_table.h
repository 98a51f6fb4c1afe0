// Who may make each request of a tgprint server: every IPP operation and
// every web page and form, in one table. What the table does not name is
// refused, so that an operation or page a new framework version adds stays
// closed until it is classified here.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <string_view>

namespace tg {

enum class Who {
    Anyone,  // anyone who may print
    Sender,  // the job's sender (or the owner)
    Owner,   // the server's owner: administration
    Nobody,
};

const char* who_words(Who who);

// The rule for an IPP operation.
Who operation_rule(ipp_op_t op);

// The rule for a web request: `path` without its query, `printer` the
// printer's name when the path is one of a printer's pages ("" otherwise),
// `post` for a form sent rather than a page asked for.
Who page_rule(std::string_view path, bool post);

// Whether `path` is a printer's own page ("/NAME" or "/NAME/").
bool is_printer_home(std::string_view path);

// The table as the README's Security section shows it (Markdown).
std::string request_table_text();

// Every operation and page path the table names, for the tests that hold
// the framework's list to it.
bool operation_in_table(ipp_op_t op);

}  // namespace tg
