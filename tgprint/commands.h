// The tgprint commands that tgprint answers itself, before or around
// PAPPL's main loop: what PAPPL's own commands leave unsaid or undone.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace tg {

// A command that would start a server of this account's own when another
// account's server runs already: says that server is the one to ask.
bool another_account_serves(int argc, char** argv, const std::string& own_socket);

// `tgprint options`: the label settings, after PAPPL's own options.
void show_label_options();

// `tgprint drivers`, without starting or touching a server.
int list_drivers(const std::vector<pappl_pr_driver_t>& drivers);

// `tgprint devices`: says when network discovery is off.
void say_whether_discovery_works();

// `tgprint add -v file://PATH`: the missing file made for the server; its
// path, "" when nothing was made.
std::string make_missing_device_file(int argc, char** argv);

// `tgprint jobs -d PRINTER` with the reason a job ended without printing;
// -1 when it is left to PAPPL.
int list_jobs(int argc, char** argv, const std::string& own_socket);

// `tgprint printers`: the printers' names, a stopped one's with why; -1 when
// left to PAPPL (no server running).
int list_printers(int argc, char** argv, const std::string& own_socket);

// `tgprint delete -d PRINTER`, also of a printer added since the server
// started (libpappl 1.3's own command cannot find its printer-id); -1 when
// it is left to PAPPL.
int delete_printer(int argc, char** argv, const std::string& own_socket);

// `tgprint submit FILE` without a document format: the arguments with the
// format the file's content shows (its text kept in `keep`).
std::vector<char*> with_document_format(int argc, char** argv, std::vector<std::string>& keep);

}  // namespace tg
