#include "lists/vcard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "shared/cp437.h"
#include "lists/address_list.h"
#include "lists/list_text.h"

namespace tg {

namespace {

// Far more than any card has (phones and servers write a few each), and a
// bound on the columns of a contact made of nothing but addresses. A card
// with more keeps its most preferred, and says how many it left out.
constexpr int ADDRESSES = 100;
constexpr const char* ADDRESS_PARTS[] = {"PO Box", "Extended Address", "Street", "City", "Region", "Postal Code", "Country"};
constexpr std::size_t PARTS = std::size(ADDRESS_PARTS);

enum Column : std::size_t { NAME, ORGANIZATION, FIRST_ADDRESS };

// Whether two words are the same, the case of ASCII letters aside.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (((a[i] ^ b[i]) & ~0x20) != 0 || (a[i] != b[i] && !std::isalpha(static_cast<unsigned char>(a[i])))) return false;
    }
    return true;
}

bool utf8_text(std::string_view s) { return valid_utf8(s); }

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
// with \, \; \\ and \n undone, into the first elements of `parts`, whose
// memory is reused; how many there are.
std::size_t components(std::string_view value, std::vector<std::string>& parts) {
    std::size_t used = 1;
    if (parts.empty()) parts.emplace_back();
    std::string* part = &parts[0];
    part->clear();
    // Runs without a backslash or semicolon are appended whole.
    for (std::size_t i = 0; i < value.size();) {
        std::size_t run = i;
        while (run < value.size() && value[run] != '\\' && value[run] != ';') ++run;
        part->append(value.data() + i, run - i);
        if (run == value.size()) break;
        if (value[run] == ';') {
            if (used == parts.size()) parts.emplace_back();
            part = &parts[used++];
            part->clear();
            i = run + 1;
        } else if (run + 1 < value.size()) {
            const char next = value[run + 1];
            *part += (next == 'n' || next == 'N') ? '\n' : next;
            i = run + 2;
        } else {
            *part += '\\';
            i = run + 1;
        }
    }
    return used;
}

struct Property {
    std::string_view name, value;  // within the line, or the value decoded
    int preference = 0;            // of an address: 1 (most preferred) to 100; 0 not said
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
        const std::string_view types = param.substr(5);
        for (std::size_t at = 0; at <= types.size();) {
            const std::size_t comma = std::min(types.find(',', at), types.size());
            std::string_view t = types.substr(at, comma - at);
            if (!t.empty() && t.front() == '"') t.remove_prefix(1);
            if (!t.empty() && t.back() == '"') t.remove_suffix(1);
            if (same_word(t, "pref")) return 1;
            at = comma + 1;
        }
    }
    return 0;
}

// A property's value in UTF-8: its bytes in the character set its CHARSET
// names, else UTF-8 where they are, else Windows-1252, as older phones
// wrote them. Bytes that are UTF-8 already under another CHARSET came
// from a file that was read whole in its own character set (UTF-16).
std::string in_utf8(std::string value, std::string_view charset, bool quoted_printable) {
    const bool named = !charset.empty() && !same_word(charset, "UTF-8");
    if (named && (quoted_printable || !utf8_text(value))) {
        try {
            return to_utf8(value, std::string(charset).c_str());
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
    std::size_t end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';') ++end;
    std::string_view name = line.substr(0, end);
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
    return name;
}

// The properties a contact's label needs; others are passed over unread,
// as most of a card is telephone numbers, mail and notes.
enum class Kind { Other, Begin, End, FullName, Name, Organisation, Address, ShowAs };

Kind kind_of(std::string_view name) {
    using namespace std::string_view_literals;
    static constexpr std::pair<std::string_view, Kind> KINDS[] = {
        {"BEGIN"sv, Kind::Begin}, {"END"sv, Kind::End},           {"FN"sv, Kind::FullName},       {"N"sv, Kind::Name},
        {"ORG"sv, Kind::Organisation}, {"ADR"sv, Kind::Address}, {"X-ABSHOWAS"sv, Kind::ShowAs},
    };
    for (const auto& [word, kind] : KINDS) {
        if (same_word(name, word)) return kind;
    }
    return Kind::Other;
}

// The property of `line`; a value that had to be decoded lies in `decoded`.
// Its name is left to property_name(), which finds the same.
Property parse_property(std::string_view line, std::string& decoded) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view head = line.substr(0, colon);
    Property p;
    p.name = property_name(line);
    p.value = line.substr(colon + 1);
    std::string_view charset;
    bool qp = false;
    std::size_t at = 0;
    while (at < head.size() && head[at] != ';') ++at;
    while (at < head.size()) {
        std::size_t end = at + 1;
        while (end < head.size() && head[end] != ';') ++end;
        const std::string_view param = head.substr(at + 1, end - at - 1);
        qp = qp || same_word(param, "ENCODING=QUOTED-PRINTABLE") || same_word(param, "QUOTED-PRINTABLE");
        if (param.size() > 8 && same_word(param.substr(0, 8), "CHARSET=")) charset = param.substr(8);
        if (const int pref = preference_of(param); pref != 0 && (p.preference == 0 || pref < p.preference)) p.preference = pref;
        at = end;
    }
    if (qp || !charset.empty() || !utf8_text(p.value)) {
        decoded = in_utf8(qp ? quoted_printable(p.value) : std::string(p.value), charset, qp);
        p.value = decoded;
    }
    return p;
}

// The first `count` of `parts` in `order`, the empty ones left out, parted by blanks.
void joined(const std::vector<std::string>& parts, std::size_t count, std::initializer_list<std::size_t> order, std::string& out) {
    out.clear();
    for (const std::size_t i : order) {
        if (i >= count || parts[i].empty()) continue;
        if (!out.empty()) out += ' ';
        out += parts[i];
    }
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

int VCardReader::most_addresses() { return ADDRESSES; }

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
    // It is looked for only where the line's end asks.
    constexpr std::string_view QP = "QUOTED-PRINTABLE";
    bool names_qp = false;
    std::size_t searched = 0;
    const auto qp_named = [&] {
        if (!names_qp) {
            names_qp = line.find(QP, searched > QP.size() ? searched - QP.size() : 0) != std::string::npos;
            searched = line.size();
        }
        return names_qp;
    };
    for (;;) {
        const std::size_t end = line_end(text_, at_);
        line.append(text_.substr(at_, end - at_));
        at_ = end;
        if (at_ < text_.size() && text_[at_] == '\r') ++at_;
        if (at_ < text_.size() && text_[at_] == '\n') ++at_;
        ++line_;
        const bool ends_open = !line.empty() && (line.back() == '=' || line.back() == '\\');
        if (ends_open) qp_named();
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

// The address's place among those kept: the preferred first, the rest in
// their order.
static int rank(int preference) { return preference == 0 ? 101 : preference; }

VCardReader::Address& VCardReader::address_slot(int preference) {
    if (used_addresses_ < std::size_t(ADDRESSES)) {
        if (used_addresses_ == addresses_.size()) addresses_.emplace_back();
        return addresses_[used_addresses_++];
    }
    // Full: the least preferred, the last of them, gives way to one more
    // preferred; else the new one is left out (into a slot past the kept).
    ++left_out_;
    std::size_t worst = 0;
    for (std::size_t i = 1; i < used_addresses_; ++i) {
        if (rank(addresses_[i].preference) >= rank(addresses_[worst].preference)) worst = i;
    }
    if (used_addresses_ == addresses_.size()) addresses_.emplace_back();
    if (rank(preference) < rank(addresses_[worst].preference)) {
        std::rotate(addresses_.begin() + std::ptrdiff_t(worst), addresses_.begin() + std::ptrdiff_t(worst) + 1,
                    addresses_.begin() + std::ptrdiff_t(used_addresses_));
        return addresses_[used_addresses_ - 1];
    }
    return addresses_[used_addresses_];  // read, and dropped
}

void VCardReader::finish_contact(std::vector<ListField>& record, bool company) {
    if (record[NAME].text.empty()) record[NAME].text = structured_name_;
    // A company's own card names the company, once.
    if (company && !record[ORGANIZATION].text.empty()) record[NAME].text = record[ORGANIZATION].text;
    // The preferred address first, the rest in their order.
    order_.resize(used_addresses_);
    for (std::size_t n = 0; n < used_addresses_; ++n) order_[n] = n;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return rank(addresses_[a].preference) < rank(addresses_[b].preference); });
    record.resize(FIRST_ADDRESS + used_addresses_ * PARTS);
    for (std::size_t n = 0; n < used_addresses_; ++n) {
        const Address& a = addresses_[order_[n]];
        for (std::size_t i = 0; i < PARTS; ++i) {
            ListField& f = record[FIRST_ADDRESS + n * PARTS + i];
            if (i < a.count) f.text.assign(a.parts[i]);
            else f.text.clear();
            f.line = a.line;
        }
    }
}

bool VCardReader::next(std::vector<ListField>& record) {
    // The record's fields are reused: a card's are alike. It has the
    // columns of the addresses the card has, no more.
    record.resize(FIRST_ADDRESS);
    for (auto& f : record) f.text.clear(), f.line = 0;
    long number = 0;
    bool inside = false, company = false;
    used_addresses_ = 0;
    left_out_ = 0;
    structured_name_.clear();
    while (next_line(line_text_, number)) {
        const Kind kind = kind_of(property_name(line_text_));
        if (kind == Kind::Other) continue;
        if (charset_) {
            converted_.clear();
            charset_->append_utf8(line_text_, converted_);
            line_text_.swap(converted_);
        }
        const Property p = parse_property(line_text_, decoded_);
        if (p.name.empty()) continue;  // no value
        if (kind == Kind::Begin && same_word(p.value, "VCARD")) {
            inside = true;
            for (auto& f : record) f.line = number;
            continue;
        }
        if (!inside) continue;
        if (kind == Kind::End) {
            finish_contact(record, company);
            return true;
        }
        if (kind == Kind::FullName) {
            components(p.value, parts_);
            record[NAME].text.assign(parts_[0]);
            record[NAME].line = number;
        } else if (kind == Kind::Name) {
            // Family; Given; Additional; Prefix; Suffix.
            joined(parts_, components(p.value, parts_), {3, 1, 2, 0, 4}, structured_name_);
        } else if (kind == Kind::Organisation) {
            components(p.value, parts_);
            record[ORGANIZATION].text.assign(parts_[0]);
            record[ORGANIZATION].line = number;
        } else if (kind == Kind::ShowAs) {
            company = same_word(p.value, "COMPANY");
        } else if (kind == Kind::Address) {
            Address& a = address_slot(p.preference);
            a.preference = p.preference;
            a.line = number;
            a.count = components(p.value, a.parts);
        }
    }
    if (inside) throw ListError(record[NAME].line, "", "a contact has no END:VCARD");
    return false;
}

}  // namespace tg
