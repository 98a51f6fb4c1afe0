// Postal addresses as each country writes them: where the postcode, the
// town and the region stand ("89073 Ulm", "Springfield, IL 62701", the
// UK's town above its postcode), and the country's line left out for
// letters that stay in the sender's own country. The layouts are a table
// of this library's own, after the postal services' guidance; glibc's
// locale data gives most countries one layout and is not always installed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tg {

// What a label line holds, so that a contact's lines can be fitted to a
// label the way a person addresses an envelope.
enum class LinePart { Other, Name, Organisation, Street, Town, Country };

struct PostalLine {
    LinePart part;
    std::string text;
};

// A postal address's parts as an address book holds them (UTF-8).
struct PostalAddress {
    std::vector<std::string_view> street;  // street, extended address, PO box, in the order they print
    std::string_view town, region, postcode, country;
};

// Whether `text` holds anything but blanks, tabs and line breaks. A plain
// loop: find_first_not_of calls memchr for every byte.
inline bool has_text(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    }
    return false;
}

// The ISO 3166 two-letter code of a country as addresses name it, in
// English, in its own language or a neighbour's, or by its code
// ("Deutschland", "Schweiz", "USA", "U.K.", "GB", "DEU"); "" when unknown.
std::string country_code(std::string_view name);

// The sender's country from the locale's territory (LC_ALL, LC_ADDRESS,
// LANG, as the C library takes them: "de_DE.UTF-8" is DE); "" for none.
std::string home_country_of_locale();

// The address's lines after `used` lines of `into`: the street lines, the
// town line or lines in the way of the address's country (of `home` when
// it names none; a layout most countries read when neither is known), and
// the country unless it is `home`.
void postal_lines(const PostalAddress& address, const std::string& home, std::vector<PostalLine>& into);
// The same after the first `used` elements of `into`, reusing the memory of
// those past them; `used` counts the lines after.
void postal_lines(const PostalAddress& address, const std::string& home, std::vector<PostalLine>& into, std::size_t& used);

}  // namespace tg
