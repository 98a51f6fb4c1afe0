// The four pages that say where the server and each printer stand (name,
// location, organization, contact): the server's home page (/) and
// Configuration page (/config), each printer's home page (NAME/) and
// Configuration page (NAME/config). tgprint draws them itself, through
// PAPPL's public interface, in place of PAPPL 1.3's, which embed a map
// from openstreetmap.org: that tells an outside site who looks at the
// printers, and stalls the pages on a network without the internet. The
// place reads as text, and the form's fields keep PAPPL's names.
//
// PAPPL adds a page only where none is yet, so tgprint's come first: the
// server's before it runs, a printer's in the printer-create callback,
// which PAPPL calls before it adds its own pages for the printer (for a
// printer made while the server runs and one loaded from the state alike).
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace tg {

// The server's two pages. Call before the server runs. `log_file` is the
// server's log: "-" and "syslog" have no View Logs page.
void add_place_pages(pappl_system_t* system, const std::string& log_file);

// A printer's two pages. Call from the printer-create callback.
void add_printer_place_pages(pappl_printer_t* printer);

// ---- shared by the pages' two files

// The place as text, or as the form that changes it.
enum class PlaceView { Text, Form };
void place_table(pappl_client_t* client, pappl_system_t* system, PlaceView view);
void place_table(pappl_client_t* client, pappl_printer_t* printer, PlaceView view);

// The home pages (home_pages.cpp); the printer's takes its printer as data.
bool server_home_page(pappl_client_t* client, void* data);
bool printer_home_page(pappl_client_t* client, void* data);

// PAPPL's words for `text` in the browser's language, where it has them.
inline const char* words(pappl_client_t* client, const char* text) { return papplClientGetLocString(client, text); }

// A button to `path`, a page of the owner's: over https from other
// machines, as PAPPL links such pages, so that the owner's password never
// crosses the network in the clear.
void owner_button(pappl_client_t* client, const std::string& path, const char* label);

// The "Version 1.0" line under the server's pages' navigation bar.
void version_line(pappl_client_t* client);

}  // namespace tg
