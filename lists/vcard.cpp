#include "lists/vcard.h"

#include <strings.h>

#include <stdexcept>

#include "shared/cp437.h"
#include "lists/address_list.h"

namespace tg {

namespace {

constexpr int ADDRESSES = 3;
constexpr const char* ADDRESS_PARTS[] = {"PO Box", "Extended Address", "Street", "City", "Region", "Postal Code", "Country"};
constexpr std::size_t PARTS = std::size(ADDRESS_PARTS);

enum Column : std::size_t { NAME, ORGANIZATION, FIRST_ADDRESS };

bool same_word(std::string_view a, std::string_view b) { return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0; }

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
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            parts.back() += (next == 'n' || next == 'N') ? '\n' : next;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

struct Property {
    std::string name, value;
};

// NAME;PARAM=...:VALUE, its value decoded: quoted-printable and CHARSET= of
// version 2.1 exports, so that the value is UTF-8.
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
        at = end;
    }
    if (qp) value = quoted_printable(value);
    if (!charset.empty() && !same_word(charset, "UTF-8")) {
        try {
            value = to_utf8(value, charset.c_str());
        } catch (const std::exception&) {
        }
    }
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
        std::size_t end = text_.find_first_of("\r\n", at_);
        if (end == std::string_view::npos) end = text_.size();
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
        if (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
            continue;
        }
        return true;
    }
}

bool VCardReader::next(std::vector<ListField>& record) {
    record.assign(vcard_columns().size(), ListField{});
    std::string line;
    long number = 0;
    bool inside = false;
    int addresses = 0;
    std::string structured_name;
    while (next_line(line, number)) {
        const Property p = parse_property(line);
        if (same_word(p.name, "BEGIN") && same_word(p.value, "VCARD")) {
            inside = true;
            for (auto& f : record) f.line = number;
            continue;
        }
        if (!inside) continue;
        if (same_word(p.name, "END")) {
            if (record[NAME].text.empty()) record[NAME].text = structured_name;
            return true;
        }
        if (same_word(p.name, "FN")) {
            record[NAME] = {components(p.value)[0], number};
        } else if (same_word(p.name, "N")) {
            // Family; Given; Additional; Prefix; Suffix.
            structured_name = joined(components(p.value), {3, 1, 2, 0, 4});
        } else if (same_word(p.name, "ORG")) {
            record[ORGANIZATION] = {components(p.value)[0], number};
        } else if (same_word(p.name, "ADR") && addresses < ADDRESSES) {
            const auto parts = components(p.value);
            const std::size_t first = FIRST_ADDRESS + std::size_t(addresses++) * PARTS;
            for (std::size_t i = 0; i < PARTS; ++i) record[first + i] = {i < parts.size() ? parts[i] : "", number};
        }
    }
    if (inside) throw ListError(record[NAME].line, "", "a contact has no END:VCARD");
    return false;
}

}  // namespace tg
