// Where the server and each printer stand, on their status and Configuration
// pages, as text. PAPPL 1.3 draws this table in one function, which also
// embeds a map from openstreetmap.org (always on the Configuration pages)
// and so tells an outside site who looks at the printers, and stalls the
// pages on a network without the internet. tgprint defines that function
// itself; the library calls it through its PLT, so this one is used. The
// form's fields keep PAPPL's names, which its own code saves.
#include <pappl/pappl.h>

#include <cmath>
#include <cstdio>
#include <string>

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

}  // namespace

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
