// The web interface's Security page: the owner sets the password that
// administration needs, and changes it with the current one. It stands in
// for PAPPL 1.3's page, whose check of the current password never matches.
#include <cctype>
#include <string>

#include "tgprint/access.h"
#include "tgprint/password.h"
#include "tgprint/web_page.h"

namespace tg {

namespace {

// Passes only with eight or more bytes, at least one lower-case letter, one capital and one digit.
// "Passw0rd" passes, while "password1" fails for want of a capital. Casting to unsigned char keeps
// the ctype calls defined for non-ASCII bytes.
bool strong_enough(const std::string& password) {
    bool lower = false, upper = false, digit = false;
    for (const unsigned char c : password) {
        lower = lower || std::islower(c);
        upper = upper || std::isupper(c);
        digit = digit || std::isdigit(c);
    }
    return password.size() >= 8 && lower && upper && digit;
}

// A missing field reads as an empty string.
std::string form_value(int num, cups_option_t* form, const char* name) {
    const char* value = cupsGetOption(name, num, form);
    return value ? value : "";
}

// What the posted form changed, in words for the page.
std::string change_password(pappl_client_t* client, const std::string& stored) {
    // The checks run in order, and the first one that fails sets the message. After the form comes
    // the current password, then matching new passwords, then strength, then hashing. The form is
    // freed on every path.
    cups_option_t* form = nullptr;
    const int num = papplClientGetForm(client, &form);
    std::string status;
    // An empty form, or one that fails papplClientIsValidForm, is refused before any password is
    // looked at.
    if (num == 0 || !papplClientIsValidForm(client, num, form)) {
        status = "The form was not sent from this page; try again.";
    } else if (const PasswordCheck old = stored.empty() ? PasswordCheck::Right : check_password(client, stored, form_value(num, form, "old_password"));
               old != PasswordCheck::Right) {
        // When no password is stored, the current-password check counts as Right, so the first
        // password is set without one. Slowed gets a message of its own.
        status = old == PasswordCheck::Slowed ? "Too many wrong passwords were tried from here; try again later." : "The current password is not right.";
    } else if (form_value(num, form, "new_password") != form_value(num, form, "new_password2")) {
        status = "The two new passwords differ.";
    } else if (!strong_enough(form_value(num, form, "new_password"))) {
        status = "A password needs eight characters or more, with a small letter, a capital and a digit.";
    } else if (const std::string hash = password_hash(form_value(num, form, "new_password")); hash.empty()) {
        status = "The system could not hash the password; it is unchanged.";
    } else {
        // Only the non-empty hash is stored, never the password itself.
        papplSystemSetPassword(papplClientGetSystem(client), hash.c_str());
        status = "Password changed.";
    }
    cupsFreeOptions(num, form);
    return status;
}

// The old_password field asks browsers for a saved password, and the others ask for a new one.
void password_field(pappl_client_t* client, const char* name, const char* label) {
    papplClientHTMLPrintf(client,
                          "<tr><th><label for=\"%s\">%s:</label></th><td><input type=\"password\" id=\"%s\" name=\"%s\" "
                          "autocomplete=\"%s\"></td></tr>\n",
                          name, label, name, name, std::string(name) == "old_password" ? "current-password" : "new-password");
}

// A POST changes the password before the page is drawn. The password is read again afterwards, so
// a page sent just after the first one is set already asks for the current password.
bool security_page(pappl_client_t* client, void*) {
    const bool keep = keeps_connection(client);
    if (!papplClientHTMLAuthorize(client)) return keep;
    char stored[256] = "";
    papplSystemGetPassword(papplClientGetSystem(client), stored, sizeof stored);
    const std::string status = papplClientGetMethod(client) == HTTP_STATE_POST ? change_password(client, stored) : "";
    papplSystemGetPassword(papplClientGetSystem(client), stored, sizeof stored);
    // If the response header cannot be sent, the callback returns false rather than keep.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    papplClientHTMLHeader(client, "Security", 0);
    papplClientHTMLPuts(client, "<div class=\"content\"><div class=\"row\"><div class=\"col-12\">\n<h1 class=\"title\">Security</h1>\n");
    if (!status.empty()) show_banner(client, status);
    papplClientHTMLPuts(client, stored[0] ? "<p>Administration needs this password, from this machine too.</p>\n"
                                          : "<p>Until a password is set, only this machine may administer the printers.</p>\n");
    papplClientHTMLPuts(client, "<h2 class=\"title\">");
    papplClientHTMLPuts(client, stored[0] ? "Change the password" : "Set a password");
    papplClientHTMLPuts(client, "</h2>\n");
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\"><tbody>\n");
    // The field is shown only when a password is stored, since change_password skips that check
    // otherwise.
    if (stored[0]) password_field(client, "old_password", "Current password");
    password_field(client, "new_password", "New password");
    password_field(client, "new_password2", "New password again");
    papplClientHTMLPuts(client, "<tr><th></th><td><input type=\"submit\" value=\"Save the password\"></td></tr>\n</tbody></table></form>\n");
    papplClientHTMLPuts(client, "</div></div></div>\n");
    papplClientHTMLFooter(client);
    return keep;
}

}  // namespace

void add_security_page(pappl_system_t* system) { papplSystemAddResourceCallback(system, "/security", "text/html", security_page, nullptr); }

}  // namespace tg
