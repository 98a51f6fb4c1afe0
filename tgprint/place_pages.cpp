// Where the server and each printer stand, as text on their home pages and
// as a form on their Configuration pages, and the pages put in PAPPL's
// place (see place_pages.h).
#include "tgprint/place_pages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "tgprint/web_page.h"

namespace tg {

namespace {

// ---- the place, read and saved through the server's or a printer's own accessors

struct Place {
    // Each text is absent when the accessor gave no text, and the text view then shows "Not set";
    // a text that is present but empty is drawn as empty.
    std::optional<std::string> name, location, geo_location, organization, unit;
    // Value-initialized, so the name, email and telephone all start as empty strings.
    pappl_contact_t contact{};
};

// Only declared: the two specializations below are the only targets, and any other Target fails to
// compile.
template <class Target>
struct PlaceOf;

template <>
struct PlaceOf<pappl_system_t> {
    // These getters must have the shape text_of takes, a target plus a buffer and its size,
    // returning a char pointer or null.
    static constexpr auto name = papplSystemGetDNSSDName, location = papplSystemGetLocation, geo_location = papplSystemGetGeoLocation,
                          organization = papplSystemGetOrganization, unit = papplSystemGetOrganizationalUnit;
    static constexpr auto contact = papplSystemGetContact;
    // The setters save_place calls, each with a text or with null to clear the setting.
    static constexpr auto set_name = papplSystemSetDNSSDName, set_location = papplSystemSetLocation,
                          set_geo_location = papplSystemSetGeoLocation, set_organization = papplSystemSetOrganization,
                          set_unit = papplSystemSetOrganizationalUnit;
    static constexpr auto set_contact = papplSystemSetContact;
};

template <>
struct PlaceOf<pappl_printer_t> {
    // The printer's accessors, with the same names as the server's so that place_of and save_place
    // serve both.
    static constexpr auto name = papplPrinterGetDNSSDName, location = papplPrinterGetLocation, geo_location = papplPrinterGetGeoLocation,
                          organization = papplPrinterGetOrganization, unit = papplPrinterGetOrganizationalUnit;
    static constexpr auto contact = papplPrinterGetContact;
    static constexpr auto set_name = papplPrinterSetDNSSDName, set_location = papplPrinterSetLocation,
                          set_geo_location = papplPrinterSetGeoLocation, set_organization = papplPrinterSetOrganization,
                          set_unit = papplPrinterSetOrganizationalUnit;
    static constexpr auto set_contact = papplPrinterSetContact;
};

// A text the accessor gives; none when it is not set.
template <class Target>
std::optional<std::string> text_of(char* (*get)(Target*, char*, std::size_t), Target* target) {
    // The accessor writes into this buffer; the text is copied into the string before the buffer
    // goes out of scope.
    char buffer[256];
    const char* got = get(target, buffer, sizeof buffer);
    return got ? std::optional<std::string>(got) : std::nullopt;
}

template <class Target>
Place place_of(Target* target) {
    using Of = PlaceOf<Target>;
    // Every setting is read anew on each drawing, so a form posted just before shows what was
    // saved.
    Place place;
    place.name = text_of(Of::name, target);
    place.location = text_of(Of::location, target);
    place.geo_location = text_of(Of::geo_location, target);
    place.organization = text_of(Of::organization, target);
    place.unit = text_of(Of::unit, target);
    Of::contact(target, &place.contact);
    return place;
}

// A number the form gives for a coordinate, within ±`limit` degrees.
std::optional<double> degrees(const char* text, double limit) {
    // strtod sets `end` to where the parse stopped, which the checks below use.
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Rejects no digits ("" or "x"), trailing text ("52.1x"), inf and nan (which strtod accepts),
    // and anything beyond the limit. For example, "91" with a limit of 90 gives none, and so does
    // "-180.5" with a limit of 180.
    if (end == text || *end || !std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
    return value;
}

// What the form's fields change, as PAPPL's own pages saved them: a field
// sent empty clears its setting, one not sent leaves it; the contact's
// three fields go together. A latitude or longitude that is no place on
// Earth changes nothing.
template <class Target>
std::string save_place(Target* target, int num, cups_option_t* form) {
    using Of = PlaceOf<Target>;
    // Null when the form did not send the field, as opposed to "" when it was sent empty.
    const auto field = [&](const char* name) { return cupsGetOption(name, num, form); };
    // Turns a field sent empty into null for the setter.
    const auto value = [](const char* text) { return *text ? text : nullptr; };
    const char *lat = field("geo_location_lat"), *lon = field("geo_location_lon");
    std::string geo;
    // A coordinate is parsed only when both fields were sent and at least one is filled. With both
    // sent empty, `geo` stays empty and the setting is cleared below. With only one sent, the
    // setting is left alone. With lat "52" and lon "", the empty longitude fails `degrees` and the
    // whole form is refused.
    if (lat && lon && (*lat || *lon)) {
        const auto north = degrees(lat, 90), east = degrees(lon, 180);
        // This returns before any setter runs, so a bad coordinate also leaves the name,
        // organization and contact as they were.
        if (!north || !east) return "The latitude and longitude are not a place on Earth; nothing was changed.";
        char uri[96];
        // %.7g keeps seven significant digits: 52.0907 and 5.1214 give "geo:52.0907,5.1214", and
        // -123.456789 gives -123.4568.
        std::snprintf(uri, sizeof uri, "geo:%.7g,%.7g", *north, *east);
        geo = uri;
    }
    if (const char* name = field("dns_sd_name")) Of::set_name(target, value(name));
    if (const char* location = field("location")) Of::set_location(target, value(location));
    if (lat && lon) Of::set_geo_location(target, geo.empty() ? nullptr : geo.c_str());
    if (const char* organization = field("organization")) Of::set_organization(target, value(organization));
    if (const char* unit = field("organizational_unit")) Of::set_unit(target, value(unit));
    const char *contact_name = field("contact_name"), *email = field("contact_email"), *telephone = field("contact_telephone");
    // A contact field not sent becomes empty, and snprintf cuts each text to its field's size.
    if (contact_name || email || telephone) {
        pappl_contact_t contact{};
        std::snprintf(contact.name, sizeof contact.name, "%s", contact_name ? contact_name : "");
        std::snprintf(contact.email, sizeof contact.email, "%s", email ? email : "");
        std::snprintf(contact.telephone, sizeof contact.telephone, "%s", telephone ? telephone : "");
        Of::set_contact(target, &contact);
    }
    return "Changes saved.";
}

// What a posted Configuration form did, in words for the page.
template <class Target>
std::string save_from_form(pappl_client_t* client, Target* target) {
    // Set by papplClientGetForm; it is freed on every path below.
    cups_option_t* form = nullptr;
    const int num = papplClientGetForm(client, &form);
    std::string status;
    // An empty form is refused before PAPPL's validity check, and nothing is saved in either case.
    if (num == 0) {
        status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, num, form)) {
        status = "Invalid form submission.";
    } else {
        status = save_place(target, num, form);
    }
    cupsFreeOptions(num, form);
    return status;
}

// ---- the table

void escaped(pappl_client_t* client, const std::string& text) { papplClientHTMLEscape(client, text.c_str(), 0); }

// The heading goes through `words` and so appears in the browser's language where PAPPL has it.
void row(pappl_client_t* client, const char* heading) { papplClientHTMLPrintf(client, "<tr><th>%s:</th><td>", words(client, heading)); }

// The label is translated first, then used both as the aria-label and as the placeholder.
void input(pappl_client_t* client, const char* type, const char* name, const char* label, const std::string& value, const char* more = "") {
    // PAPPL's printf escapes the texts it puts in.
    label = words(client, label);
    papplClientHTMLPrintf(client, "<input type=\"%s\" name=\"%s\" aria-label=\"%s\" placeholder=\"%s\" ", type, name, label, label);
    papplClientHTMLPuts(client, more);
    papplClientHTMLPuts(client, " value=\"");
    escaped(client, value);
    papplClientHTMLPuts(client, "\">");
}

// "52.0907° N, 5.1214° E"
std::string in_words(double lat, double lon) {
    // The hemisphere letter carries the sign: -33.8688 gives "33.8688° S", and 0 counts as N or E.
    char text[96];
    std::snprintf(text, sizeof text, "%.4f\u00b0 %c, %.4f\u00b0 %c", std::fabs(lat), lat < 0 ? 'S' : 'N', std::fabs(lon), lon < 0 ? 'W' : 'E');
    return text;
}

// Unset coordinates give an empty input rather than "0.0000".
std::string number(double value, bool set) {
    if (!set) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

void contact_text(pappl_client_t* client, const pappl_contact_t& contact) {
    // Shown only when all three fields are empty; otherwise the present ones are drawn.
    if (!contact.name[0] && !contact.email[0] && !contact.telephone[0]) return papplClientHTMLPuts(client, words(client, "Not set"));
    escaped(client, contact.name);
    if (contact.email[0]) {
        // The space separates the address from a name only when a name precedes it.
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

void text_or_not_set(pappl_client_t* client, const std::optional<std::string>& text) {
    if (text) escaped(client, *text);
    else papplClientHTMLPuts(client, words(client, "Not set"));
}

void draw_place(pappl_client_t* client, const Place& place, PlaceView view) {
    const bool form = view == PlaceView::Form;
    double lat = 0, lon = 0;
    // `placed` is true only when the text parses as "geo:" followed by two numbers; otherwise lat
    // and lon stay 0 and are neither shown nor put in the form's inputs.
    const bool placed = place.geo_location && std::sscanf(place.geo_location->c_str(), "geo:%lf,%lf", &lat, &lon) == 2;
    // The form posts back to this page's own URI, where the Configuration page's POST branch saves
    // it.
    if (form) papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    row(client, "Name");
    if (form) input(client, "text", "dns_sd_name", "DNS-SD Service Name", place.name.value_or(""));
    else text_or_not_set(client, place.name);
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Location");
    if (form) {
        input(client, "text", "location", "Human-Readable Location", place.location.value_or(""));
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "number", "geo_location_lat", "Latitude", number(lat, placed), "min=\"-90\" max=\"90\" step=\"0.0001\"");
        papplClientHTMLPuts(client, "&nbsp;&deg;&nbsp;latitude ");
        input(client, "number", "geo_location_lon", "Longitude", number(lon, placed), "min=\"-180\" max=\"180\" step=\"0.0001\"");
        papplClientHTMLPuts(client, "&nbsp;&deg;&nbsp;longitude");
    } else {
        text_or_not_set(client, place.location);
        if (placed) {
            papplClientHTMLPuts(client, "<br>\n");
            escaped(client, in_words(lat, lon));
        }
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Organization");
    if (form) {
        input(client, "text", "organization", "Organization Name", place.organization.value_or(""));
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "text", "organizational_unit", "Organizational Unit", place.unit.value_or(""));
    } else {
        text_or_not_set(client, place.organization);
        // The unit is shown whenever it is set, so with no organization this reads "Not set,
        // UNIT".
        if (place.unit) {
            papplClientHTMLPuts(client, ", ");
            escaped(client, *place.unit);
        }
    }
    papplClientHTMLPuts(client, "</td></tr>\n");
    row(client, "Contact");
    if (form) {
        input(client, "text", "contact_name", "Name", place.contact.name);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "email", "contact_email", "name@domain", place.contact.email);
        papplClientHTMLPuts(client, "<br>\n");
        input(client, "tel", "contact_telephone", "Telephone", place.contact.telephone);
        papplClientHTMLPrintf(client, "</td></tr>\n<tr><th></th><td><input type=\"submit\" value=\"%s\">", words(client, "Save Changes"));
    } else {
        contact_text(client, place.contact);
    }
    papplClientHTMLPuts(client, "</td></tr>\n</tbody></table>\n");
    if (form) papplClientHTMLPuts(client, "</form>\n");
}

// ---- the Configuration pages; the door lets only the owner in

bool server_config_page(pappl_client_t* client, void*) {
    // When authorization fails, nothing is drawn and the connection flag taken beforehand is
    // returned.
    const bool keep = keeps_connection(client);
    if (!papplClientHTMLAuthorize(client)) return keep;
    pappl_system_t* system = papplClientGetSystem(client);
    // The form is saved before the page is drawn, so the table below shows the new values.
    const std::string status = papplClientGetMethod(client) == HTTP_STATE_POST ? save_from_form(client, system) : "";
    // A failed response ends the connection: the return is false.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Configuration", 0);
    version_line(client);
    papplClientHTMLPrintf(client, "    <div class=\"content\">\n      <div class=\"row\">\n        <div class=\"col-12\">\n          <h1 class=\"title\">%s</h1>\n",
                          words(client, "Configuration"));
    // The status text is translated where PAPPL has words for it.
    if (!status.empty()) show_banner(client, words(client, status.c_str()));
    place_table(client, system, PlaceView::Form);
    papplClientHTMLPuts(client, "        </div>\n      </div>\n    </div>\n");
    papplClientHTMLFooter(client);
    return keep;
}

bool printer_config_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    const bool keep = keeps_connection(client);
    if (!papplClientHTMLAuthorize(client)) return keep;
    // The printer to save to comes from the resource's data, set by add_printer_place_pages.
    const std::string status = papplClientGetMethod(client) == HTTP_STATE_POST ? save_from_form(client, printer) : "";
    papplClientHTMLPrinterHeader(client, printer, "Configuration", 0, nullptr, nullptr);  // answers 200 OK too
    if (!status.empty()) show_banner(client, words(client, status.c_str()));
    place_table(client, printer, PlaceView::Form);
    papplClientHTMLPrinterFooter(client);
    return keep;
}

// PAPPL keeps the first page added at a path: one already there goes first.
void replace_page(pappl_system_t* system, const std::string& path, pappl_resource_cb_t page, void* data) {
    // The existing page is removed first, because adding would otherwise keep the one already at
    // the path.
    papplSystemRemoveResource(system, path.c_str());
    papplSystemAddResourceCallback(system, path.c_str(), "text/html", page, data);
}

}  // namespace

// Reads the server's current settings and draws them in the chosen view.
void place_table(pappl_client_t* client, pappl_system_t* system, PlaceView view) { draw_place(client, place_of(system), view); }

void place_table(pappl_client_t* client, pappl_printer_t* printer, PlaceView view) { draw_place(client, place_of(printer), view); }

void owner_button(pappl_client_t* client, const std::string& path, const char* label) {
    pappl_system_t* system = papplClientGetSystem(client);
    // The scheme PAPPL gives such links where, as with tgprint, administration needs a login.
    const char* scheme = "https";
    // Plain http is used when TLS is off altogether, or when the client is on the local machine
    // and the server does not insist on TLS; otherwise https is used.
    if ((papplSystemGetOptions(system) & PAPPL_SOPTIONS_NO_TLS) ||
        (!papplSystemGetTLSOnly(system) && httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client))))) {
        scheme = "http";
    }
    // The link uses the host name and port the client reached, so it points back to the same
    // server.
    papplClientHTMLPrintf(client, "<a class=\"btn\" href=\"%s://%s:%d%s\">%s</a>", scheme, papplClientGetHostName(client),
                          papplClientGetHostPort(client), path.c_str(), words(client, label));
}

void version_line(pappl_client_t* client) {
    pappl_version_t version{};
    // Nothing is drawn when the system has no version or its first version string is empty.
    if (papplSystemGetVersions(papplClientGetSystem(client), 1, &version) < 1 || !version.sversion[0]) return;
    char text[256];
    // The format string is translated before the version is put in.
    papplLocFormatString(papplClientGetLoc(client), text, sizeof text, "Version %s", version.sversion);
    papplClientHTMLPrintf(client,
                          "    <div class=\"header2\">\n      <div class=\"row\">\n        <div class=\"col-12 nav\">\n          %s\n"
                          "        </div>\n      </div>\n    </div>\n",
                          text);
}

void add_place_pages(pappl_system_t* system, const std::string& log_file) {
    // Static, so the pointer given as the page's data stays valid after this returns; each call
    // resets it.
    static bool log_page;
    // Only a real file path has a View Logs page: empty, "-" and "syslog" do not.
    log_page = !log_file.empty() && log_file != "-" && log_file != "syslog";
    replace_page(system, "/", server_home_page, &log_page);
    replace_page(system, "/config", server_config_page, nullptr);
}

void add_printer_place_pages(pappl_printer_t* printer) {
    char path[1024];
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // The path buffer is reused for the config page; replace_page's string parameter copies it
    // before the second call overwrites it. The empty suffix gives the printer's home path.
    replace_page(system, papplPrinterGetPath(printer, "", path, sizeof path), printer_home_page, printer);
    replace_page(system, papplPrinterGetPath(printer, "config", path, sizeof path), printer_config_page, printer);
}

}  // namespace tg
