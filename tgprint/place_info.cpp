// Where the server and each printer stand, on their status and Configuration
// pages, as text. libpappl 1.3 (checked with Debian's 1.3.1) draws this table
// in one function, _papplClientHTMLInfo, which also embeds a map from
// openstreetmap.org (always on the Configuration pages) and so tells an
// outside site who looks at the printers, and stalls the pages on a network
// without the internet. PAPPL has no public way to draw those pages
// otherwise short of making all four anew, so tgprint defines that function
// itself: the library calls it through its procedure linkage table, so
// this one is used. A libpappl linked with -Bsymbolic-functions would call
// its own in silence, and one without the function would never call this:
// the program checks at its start that the library calls it through the
// table (place_table_missing) and stops otherwise. The form's fields keep
// PAPPL's names, which its own code saves.
#include <link.h>
#include <pappl/pappl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "tgprint/pappl_workarounds.h"

namespace {

void escaped(pappl_client_t* client, const char* text) { papplClientHTMLEscape(client, text ? text : "", 0); }

void row(pappl_client_t* client, const char* heading) { papplClientHTMLPrintf(client, "<tr><th>%s:</th><td>", heading); }

void input(pappl_client_t* client, const char* type, const char* name, const char* label, const char* value, const char* more = "") {
    // PAPPL's printf escapes the texts it puts in.
    papplClientHTMLPrintf(client, "<input type=\"%s\" name=\"%s\" aria-label=\"%s\" placeholder=\"%s\" ", type, name, label, label);
    papplClientHTMLPuts(client, more);
    papplClientHTMLPuts(client, " value=\"");
    escaped(client, value);
    papplClientHTMLPuts(client, "\">");
}

// "52.0907° N, 5.1214° E"
std::string in_words(double lat, double lon) {
    char text[96];
    std::snprintf(text, sizeof text, "%.4f\u00b0 %c, %.4f\u00b0 %c", std::fabs(lat), lat < 0 ? 'S' : 'N', std::fabs(lon), lon < 0 ? 'W' : 'E');
    return text;
}

std::string number(double value, bool set) {
    if (!set) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

void contact_text(pappl_client_t* client, const pappl_contact_t& contact) {
    if (!contact.name[0] && !contact.email[0] && !contact.telephone[0]) return papplClientHTMLPuts(client, "Not set");
    escaped(client, contact.name);
    if (contact.email[0]) {
        papplClientHTMLPuts(client, contact.name[0] ? " <a href=\"mailto:" : "<a href=\"mailto:");
        escaped(client, contact.email);
        papplClientHTMLPuts(client, "\">");
        escaped(client, contact.email);
        papplClientHTMLPuts(client, "</a>");
    }
    if (contact.telephone[0]) {
        papplClientHTMLPuts(client, "<br>");
        escaped(client, contact.telephone);
    }
}

// An address of a shared object's dynamic section: the loader has made
// most of them absolute already, not on every system.
ElfW(Addr) loaded(const dl_phdr_info& object, ElfW(Addr) address) { return address < object.dlpi_addr ? address + object.dlpi_addr : address; }

#if __WORDSIZE == 64
std::size_t symbol_of(ElfW(Xword) info) { return ELF64_R_SYM(info); }
#else
std::size_t symbol_of(ElfW(Word) info) { return ELF32_R_SYM(info); }
#endif

// Whether a shared object's dynamic section has a procedure linkage table
// entry for `name`.
bool has_plt_entry(const dl_phdr_info& object, const ElfW(Dyn)* dynamic, const char* name) {
    ElfW(Addr) relocations = 0, symbols = 0, strings = 0;
    std::size_t size = 0;
    bool with_addend = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_JMPREL) relocations = loaded(object, d->d_un.d_ptr);
        if (d->d_tag == DT_PLTRELSZ) size = d->d_un.d_val;
        if (d->d_tag == DT_PLTREL) with_addend = d->d_un.d_val == DT_RELA;
        if (d->d_tag == DT_SYMTAB) symbols = loaded(object, d->d_un.d_ptr);
        if (d->d_tag == DT_STRTAB) strings = loaded(object, d->d_un.d_ptr);
    }
    if (!relocations || !symbols || !strings) return false;
    const std::size_t entry = with_addend ? sizeof(ElfW(Rela)) : sizeof(ElfW(Rel));
    for (std::size_t at = 0; at + entry <= size; at += entry) {
        // r_info sits at the same place in both forms.
        const auto info = reinterpret_cast<const ElfW(Rel)*>(relocations + at)->r_info;
        const auto& symbol = reinterpret_cast<const ElfW(Sym)*>(symbols)[symbol_of(info)];
        if (std::strcmp(reinterpret_cast<const char*>(strings) + symbol.st_name, name) == 0) return true;
    }
    return false;
}

// Whether libpappl calls `name` through its procedure linkage table, where
// the program's own definition takes the library's place.
bool pappl_calls_through_plt(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            if (!object->dlpi_name || !std::strstr(object->dlpi_name, "/libpappl.so")) return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                if (header.p_type == PT_DYNAMIC) {
                    s.found = has_plt_entry(*object, reinterpret_cast<const ElfW(Dyn)*>(object->dlpi_addr + header.p_vaddr), s.name);
                }
            }
            return 1;
        },
        &search);
    return search.found;
}

}  // namespace

std::string tg::place_table_missing() {
    if (pappl_calls_through_plt("_papplClientHTMLInfo")) return {};
    return "this libpappl does not call _papplClientHTMLInfo where tgprint can draw it, so its pages would embed a map from "
           "openstreetmap.org";
}

extern "C" void _papplClientHTMLInfo(pappl_client_t* client, bool is_form, const char* dns_sd_name, const char* location,
                                     const char* geo_location, const char* organization, const char* org_unit, pappl_contact_t* contact) {
    double lat = 0, lon = 0;
    const bool placed = geo_location && std::sscanf(geo_location, "geo:%lf,%lf", &lat, &lon) == 2;
    if (is_form) papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    row(client, "Name");
    if (is_form) input(client, "text", "dns_sd_name", "DNS-SD Service Name", dns_sd_name);
    else escaped(client, dns_sd_name ? dns_sd_name : "Not set");
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Location");
    if (is_form) {
        input(client, "text", "location", "Human-Readable Location", location);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "number", "geo_location_lat", "Latitude", number(lat, placed).c_str(), "min=\"-90\" max=\"90\" step=\"0.0001\"");
        papplClientHTMLPuts(client, "&nbsp;&deg;&nbsp;latitude ");
        input(client, "number", "geo_location_lon", "Longitude", number(lon, placed).c_str(), "min=\"-180\" max=\"180\" step=\"0.0001\"");
        papplClientHTMLPuts(client, "&nbsp;&deg;&nbsp;longitude");
    } else {
        escaped(client, location ? location : "Not set");
        if (placed) {
            papplClientHTMLPuts(client, "<br>\n");
            escaped(client, in_words(lat, lon).c_str());
        }
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Organization");
    if (is_form) {
        input(client, "text", "organization", "Organization Name", organization);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "text", "organizational_unit", "Organizational Unit", org_unit);
    } else {
        escaped(client, organization ? organization : "Not set");
        if (org_unit) {
            papplClientHTMLPuts(client, ", ");
            escaped(client, org_unit);
        }
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Contact");
    if (is_form) {
        input(client, "text", "contact_name", "Name", contact->name);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "email", "contact_email", "name@domain", contact->email);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "tel", "contact_telephone", "Telephone", contact->telephone);
        papplClientHTMLPuts(client, "</td></tr>\n<tr><th></th><td><input type=\"submit\" value=\"Save Changes\">");
    } else {
        contact_text(client, *contact);
    }
    papplClientHTMLPuts(client, "</td></tr>\n</tbody></table>\n");
    if (is_form) papplClientHTMLPuts(client, "</form>\n");
}
