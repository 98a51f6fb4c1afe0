#include "lists/vcard.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "shared/cp437.h"
#include "lists/address_list.h"
#include "lists/list_text.h"

namespace tg {

namespace {

// Far more than any card has: phones and servers write a few each.
constexpr int ADDRESSES = 12;
constexpr const char* ADDRESS_PARTS[] = {"PO Box", "Extended Address", "Street", "City", "Region", "Postal Code", "Country"};
constexpr std::size_t PARTS = std::size(ADDRESS_PARTS);

enum Column : std::size_t { NAME, ORGANIZATION, FIRST_ADDRESS };

bool same_word(std::string_view a, std::string_view b) { return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0; }

// UTF-8 throughout; most values are ASCII and need no closer look.
bool utf8_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) || is_utf8(s);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string quoted_printable(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out += char(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The components of a structured value, parted at unescaped semicolons,
// with \, \; \\ and \n undone.
std::vector<std::string> components(std::string_view value) {
    std::vector<std::string> parts(1);
    // Runs without a backslash or semicolon are appended whole.
    for (std::size_t i = 0; i < value.size();) {
        std::size_t run = i;
        while (run < value.size() && value[run] != '\\' && value[run] != ';') ++run;
        parts.back().append(value.substr(i, run - i));
        if (run == value.size()) break;
        if (value[run] == ';') {
            parts.emplace_back();
            i = run + 1;
        } else if (run + 1 < value.size()) {
            const char next = value[run + 1];
            parts.back() += (next == 'n' || next == 'N') ? '\n' : next;
            i = run + 2;
        } else {
            parts.back() += '\\';
            i = run + 1;
        }
    }
    return parts;
}

struct Property {
    std::string name, value;
    int preference = 0;  // of an address: 1 (most preferred) to 100; 0 not said
};

// How much a property is preferred: PREF=N (4.0), TYPE=pref or a bare PREF
// (2.1 and 3.0) as 1; 0 when it does not say.
int preference_of(std::string_view param) {
    if (param.size() > 5 && same_word(param.substr(0, 5), "PREF=")) {
        const int n = std::atoi(std::string(param.substr(5)).c_str());
        return n >= 1 && n <= 100 ? n : 0;
    }
    if (same_word(param, "PREF")) return 1;
    if (param.size() > 5 && same_word(param.substr(0, 5), "TYPE=")) {
        std::string types(param.substr(5));
        for (char& c : types) c = char(std::tolower(static_cast<unsigned char>(c)));
        for (std::size_t at = 0; at <= types.size();) {
            const std::size_t comma = std::min(types.find(',', at), types.size());
            std::string_view t = std::string_view(types).substr(at, comma - at);
            if (!t.empty() && t.front() == '"') t.remove_prefix(1);
            if (!t.empty() && t.back() == '"') t.remove_suffix(1);
            if (t == "pref") return 1;
            at = comma + 1;
        }
    }
    return 0;
}

// A property's value in UTF-8: its bytes in the character set its CHARSET
// names, else UTF-8 where they are, else Windows-1252, as older phones
// wrote them. Bytes that are UTF-8 already under another CHARSET came
// from a file that was read whole in its own character set (UTF-16).
std::string in_utf8(std::string value, const std::string& charset, bool quoted_printable) {
    const bool named = !charset.empty() && !same_word(charset, "UTF-8");
    if (named && (quoted_printable || !utf8_text(value))) {
        try {
            return to_utf8(value, charset.c_str());
        } catch (const std::exception&) {
        }
    }
    if (utf8_text(value)) return value;
    try {
        return to_utf8(value, "WINDOWS-1252");
    } catch (const std::exception&) {
        // Bytes of no character set known: each stands as U+FFFD, which the
        // label cannot print, so the field is named rather than lost.
        std::string out;
        for (const char c : value) out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("\xEF\xBF\xBD");
        return out;
    }
}

// NAME;PARAM=...:VALUE, its value decoded: quoted-printable and CHARSET= of
// version 2.1 exports, so that the value is UTF-8.
// The property's name, its group left out: ADR of "item1.ADR;TYPE=HOME:...".
std::string_view property_name(std::string_view line) {
    const std::size_t end = std::min({line.find(':'), line.find(';'), line.size()});
    std::string_view name = line.substr(0, end);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return name;
}

// Whether the contact's label needs the property: others are passed over
// unread, as most of a card is telephone numbers, mail and notes.
bool wanted(std::string_view name) {
    for (const char* w : {"BEGIN", "END", "FN", "N", "ORG", "ADR", "X-ABSHOWAS"}) {
        if (same_word(name, w)) return true;
    }
    return false;
}

Property parse_property(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return {};
    std::string_view head(line.data(), colon);
    std::string value = line.substr(colon + 1);
    const std::size_t dot = head.find('.');
    if (dot != std::string_view::npos && dot < head.find(';')) head.remove_prefix(dot + 1);  // a group
    Property p;
    p.name = std::string(head.substr(0, head.find(';')));
    std::string charset;
    bool qp = false;
    for (std::size_t at = head.find(';'); at != std::string_view::npos;) {
        const std::size_t end = head.find(';', at + 1);
        const std::string_view param = head.substr(at + 1, end == std::string_view::npos ? std::string_view::npos : end - at - 1);
        qp = qp || same_word(param, "ENCODING=QUOTED-PRINTABLE") || same_word(param, "QUOTED-PRINTABLE");
        if (param.size() > 8 && same_word(param.substr(0, 8), "CHARSET=")) charset = std::string(param.substr(8));
        if (const int pref = preference_of(param); pref != 0 && (p.preference == 0 || pref < p.preference)) p.preference = pref;
        at = end;
    }
    if (qp) value = quoted_printable(value);
    if (qp || !charset.empty() || !utf8_text(value)) value = in_utf8(std::move(value), charset, qp);
    p.value = std::move(value);
    return p;
}

std::string joined(const std::vector<std::string>& parts, const std::vector<std::size_t>& order) {
    std::string out;
    for (const std::size_t i : order) {
        if (i < parts.size() && !parts[i].empty()) out += (out.empty() ? "" : " ") + parts[i];
    }
    return out;
}

// Whether the line ends in a backslash that escapes nothing before it.
bool ends_in_lone_backslash(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && line[line.size() - 1 - n] == '\\') ++n;
    return n % 2 == 1;
}

// Whether the text begins with a property's name and a colon or
// semicolon (END:VCARD, TEL;TYPE=...), which a continued value does not.
bool begins_property(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && n < 64 && (std::isalnum(static_cast<unsigned char>(text[n])) || text[n] == '-' || text[n] == '.')) ++n;
    return n > 0 && n < text.size() && (text[n] == ':' || text[n] == ';');
}

}  // namespace

const std::vector<std::string>& vcard_columns() {
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> c = {"Name", "Organization"};
        for (int n = 1; n <= ADDRESSES; ++n) {
            for (const char* part : ADDRESS_PARTS) c.push_back("Address " + std::to_string(n) + " - " + part);
        }
        return c;
    }();
    return columns;
}

// The next unfolded line: a line that begins with a blank continues the one
// before it, and so does the line after a quoted-printable soft break.
bool VCardReader::next_line(std::string& line, long& number) {
    line.clear();
    if (at_ >= text_.size()) return false;
    number = line_;
    // Whether the line so far names QUOTED-PRINTABLE, searched only in what
    // each piece added (and the mark's length before it, where a mark cut
    // by a soft break joins), so that a line folded many times costs its length.
    constexpr std::string_view QP = "QUOTED-PRINTABLE";
    bool names_qp = false;
    std::size_t searched = 0;
    for (;;) {
        // A plain loop: find_first_of calls memchr for every byte.
        std::size_t end = at_;
        while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
        line.append(text_.substr(at_, end - at_));
        at_ = end;
        if (at_ < text_.size() && text_[at_] == '\r') ++at_;
        if (at_ < text_.size() && text_[at_] == '\n') ++at_;
        ++line_;
        if (!names_qp) {
            names_qp = line.find(QP, searched > QP.size() ? searched - QP.size() : 0) != std::string::npos;
            searched = line.size();
        }
        const bool soft_break = !line.empty() && line.back() == '=' && names_qp;
        if (soft_break) {
            line.pop_back();
            continue;
        }
        // A value that goes on after a backslash at the line's end, as
        // Android writes a street of two lines: the line break is the value's.
        if (!names_qp && ends_in_lone_backslash(line) && at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t' &&
            !begins_property(text_.substr(at_))) {
            line += 'n';
            continue;
        }
        if (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
            continue;
        }
        return true;
    }
}

bool VCardReader::next(std::vector<ListField>& record) {
    // The record's fields are reused: a card's are alike.
    record.resize(vcard_columns().size());
    for (auto& f : record) f.text.clear(), f.line = 0;
    std::string line;
    long number = 0;
    bool inside = false, company = false;
    struct Address {
        int preference;
        long line;
        std::vector<std::string> parts;
    };
    std::vector<Address> addresses;
    std::string structured_name;
    while (next_line(line, number)) {
        if (!wanted(property_name(line))) continue;
        if (charset_) {
            std::string utf8;
            charset_->append_utf8(line, utf8);
            line.swap(utf8);
        }
        Property p = parse_property(line);
        if (same_word(p.name, "BEGIN") && same_word(p.value, "VCARD")) {
            inside = true;
            for (auto& f : record) f.line = number;
            continue;
        }
        if (!inside) continue;
        if (same_word(p.name, "END")) {
            if (record[NAME].text.empty()) record[NAME].text = structured_name;
            // A company's own card names the company, once.
            if (company && !record[ORGANIZATION].text.empty()) record[NAME].text = record[ORGANIZATION].text;
            // The preferred address first, the rest in their order.
            std::stable_sort(addresses.begin(), addresses.end(), [](const Address& a, const Address& b) {
                return (a.preference == 0 ? 101 : a.preference) < (b.preference == 0 ? 101 : b.preference);
            });
            for (std::size_t n = 0; n < addresses.size(); ++n) {
                const std::size_t first = FIRST_ADDRESS + n * PARTS;
                for (std::size_t i = 0; i < PARTS; ++i) record[first + i] = {i < addresses[n].parts.size() ? addresses[n].parts[i] : "", addresses[n].line};
            }
            return true;
        }
        if (same_word(p.name, "FN")) {
            record[NAME] = {components(p.value)[0], number};
        } else if (same_word(p.name, "N")) {
            // Family; Given; Additional; Prefix; Suffix.
            structured_name = joined(components(p.value), {3, 1, 2, 0, 4});
        } else if (same_word(p.name, "ORG")) {
            record[ORGANIZATION] = {components(p.value)[0], number};
        } else if (same_word(p.name, "X-ABSHOWAS")) {
            company = same_word(p.value, "COMPANY");
        } else if (same_word(p.name, "ADR") && addresses.size() < std::size_t(ADDRESSES)) {
            addresses.push_back({p.preference, number, components(p.value)});
        }
    }
    if (inside) throw ListError(record[NAME].line, "", "a contact has no END:VCARD");
    return false;
}

}  // namespace tg
