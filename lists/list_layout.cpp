#include "lists/list_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include "lists/address_list.h"

namespace tg {

namespace {

bool has_content(const std::string& text) { return text.find_first_not_of(" \t\r\n") != std::string::npos; }

// The lines of `text` parted at its line breaks, empty ones left out, as
// elements `used` on of `into`.
void add_lines(std::string_view text, long line, std::string_view field, std::vector<MadeLine>& into, std::size_t& used) {
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(at, end - at);
        if (part.find_first_not_of(" \t") != std::string_view::npos) {
            if (used == into.size()) into.emplace_back();
            MadeLine& made = into[used++];
            made.text.assign(part);
            made.line = line;
            made.field = field;
        }
        at = end + 1;
        if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++at;
    }
}

long line_of(const std::vector<ListField>& record) { return record.empty() ? 0 : record[0].line; }

class TemplateLayout : public LabelLayout {
public:
    TemplateLayout(const std::vector<std::string>& sources, const std::vector<ListField>* header) {
        for (const auto& s : sources) {
            lines_.emplace_back(s);
            lines_.back().resolve(header, true);
        }
    }
    std::string name() const override { return ""; }
    std::size_t lines_of(const std::vector<ListField>& record, std::vector<MadeLine>& made, int address) const override {
        if (address > 0) return 0;
        std::size_t used = 0;
        for (const auto& t : lines_) {
            bool all_empty = false;
            t.expand(record, text_, all_empty);
            if (!all_empty) add_lines(text_, line_of(record), t.source(), made, used);
        }
        return used;
    }

private:
    std::vector<LineTemplate> lines_;
    mutable std::string text_;
};

// One way to write a part of the label: the first of its alternatives whose
// fields are not all empty.
using Alternatives = std::vector<std::vector<std::string>>;

// The first column of each name in `header`, as a template finds it.
using ColumnIndex = std::unordered_map<std::string_view, std::size_t>;

ColumnIndex column_index(const std::vector<ListField>& header) {
    ColumnIndex index;
    for (std::size_t i = 0; i < header.size(); ++i) index.emplace(header[i].text, i);
    return index;
}

class ExportLayout : public LabelLayout {
public:
    ExportLayout(std::string name, const std::vector<ListField>& header, Alternatives names, Alternatives organisations,
                 std::vector<Alternatives> addresses)
        : name_(std::move(name)), names_(resolved(names, header)), organisations_(resolved(organisations, header)) {
        // An export may have thousands of addresses: each finds its columns
        // by name once, and reads its fields from a record of its own.
        const ColumnIndex index = column_index(header);
        for (std::size_t a = 0; a < addresses.size(); ++a) {
            Address address;
            std::vector<ListField> own_header;
            for (const auto& lines : addresses[a])
                for (const auto& source : lines) note_columns(source, index, address, own_header);
            address.alternatives = resolved(addresses[a], own_header);
            for (const std::size_t column : address.columns) {
                if (column >= addresses_of_column_.size()) addresses_of_column_.resize(column + 1);
                addresses_of_column_[column].push_back(a);
            }
            addresses_.push_back(std::move(address));
        }
    }
    std::string name() const override { return name_; }
    std::size_t lines_of(const std::vector<ListField>& record, std::vector<MadeLine>& made, int which) const override {
        std::vector<MadeLine> address;
        std::size_t in_address = 0, used = 0;
        // Only addresses with a field of content can make lines: found from
        // the record's own fields, so that a record costs its size, not the
        // header's. The next address of a contact goes on from the last.
        if (which == 0 || which != next_which_) {
            with_content_ = addresses_with_content(record);
            next_candidate_ = 0, next_which_ = 0;
        }
        for (int skip = which - next_which_; next_candidate_ < with_content_.size(); ++next_candidate_) {
            const Address& a = addresses_[with_content_[next_candidate_]];
            if (first_with_content(a.alternatives, fields_of(a, record), line_of(record), address, in_address) && skip-- == 0) break;
            in_address = 0;
        }
        if (in_address == 0) return 0;
        ++next_candidate_, next_which_ = which + 1;
        first_with_content(names_, record, line_of(record), made, used);
        first_with_content(organisations_, record, line_of(record), made, used);
        for (std::size_t i = 0; i < in_address; ++i) {
            if (used == made.size()) made.emplace_back();
            made[used++] = address[i];
        }
        return used;
    }

private:
    using Resolved = std::vector<std::vector<LineTemplate>>;
    // A postal address: its alternatives, resolved against a header of its
    // own, whose columns are these of the list.
    struct Address {
        Resolved alternatives;
        std::vector<std::size_t> columns;
    };
    static Resolved resolved(const Alternatives& alternatives, const std::vector<ListField>& header) {
        Resolved r;
        for (const auto& lines : alternatives) {
            r.emplace_back();
            for (const auto& source : lines) {
                r.back().emplace_back(source);
                r.back().back().resolve(&header, false);
            }
        }
        return r;
    }
    // The lines of the first alternative with content, after `used` lines
    // of `into`.
    static bool first_with_content(const Resolved& alternatives, const std::vector<ListField>& record, long line, std::vector<MadeLine>& into,
                                   std::size_t& used) {
        for (const auto& lines : alternatives) {
            const std::size_t before = used;
            for (const auto& t : lines) {
                bool all_empty = false;
                const std::string text = t.expand(record, all_empty);
                if (!all_empty) add_lines(text, line, t.source(), into, used);
            }
            if (used > before) return true;
        }
        return false;
    }
    // Adds the columns of the list that `source` names, and their names, to
    // the address and its own header. A name the list lacks stays unfound.
    static void note_columns(std::string_view source, const ColumnIndex& index, Address& address, std::vector<ListField>& own_header) {
        for (std::size_t open = source.find('{'); open != std::string_view::npos; open = source.find('{', open + 1)) {
            const std::size_t close = source.find('}', open);
            if (close == std::string_view::npos) break;
            const std::string_view name = source.substr(open + 1, close - open - 1);
            const auto found = index.find(name);
            if (found == index.end() || std::find(address.columns.begin(), address.columns.end(), found->second) != address.columns.end()) continue;
            address.columns.push_back(found->second);
            own_header.push_back({std::string(name), 0});
        }
    }
    // The address's fields of `record`, as its own header orders them.
    const std::vector<ListField>& fields_of(const Address& a, const std::vector<ListField>& record) const {
        own_fields_.resize(a.columns.size());
        for (std::size_t i = 0; i < a.columns.size(); ++i) {
            if (a.columns[i] < record.size()) own_fields_[i].text.assign(record[a.columns[i]].text);
            else own_fields_[i].text.clear();
        }
        return own_fields_;
    }
    // The addresses, in their order, that have a field with content in `record`.
    std::vector<std::size_t> addresses_with_content(const std::vector<ListField>& record) const {
        std::vector<std::size_t> found;
        for (std::size_t c = 0; c < std::min(record.size(), addresses_of_column_.size()); ++c) {
            if (!addresses_of_column_[c].empty() && has_content(record[c].text)) {
                found.insert(found.end(), addresses_of_column_[c].begin(), addresses_of_column_[c].end());
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }
    std::string name_;
    Resolved names_, organisations_;
    std::vector<Address> addresses_;
    std::vector<std::vector<std::size_t>> addresses_of_column_;  // the addresses whose templates name each column
    // Where the last record's addresses stand: those with content, and
    // which of them the next address asked for begins at.
    mutable std::vector<std::size_t> with_content_;
    mutable std::size_t next_candidate_ = 0;
    mutable int next_which_ = 0;
    mutable std::vector<ListField> own_fields_;  // an address's fields, their memory reused
};

bool has_column(const std::vector<ListField>& header, const std::string& name) {
    return std::any_of(header.begin(), header.end(), [&](const ListField& f) { return f.text == name; });
}

// A postal address in the order a letter wants: street lines, then the town
// with its region and postcode on one line, then the country.
std::vector<std::string> postal(const std::string& street, const std::vector<std::string>& more_street, const std::string& city,
                                const std::string& region, const std::string& postcode, const std::string& country) {
    std::vector<std::string> lines = {"{" + street + "}"};
    for (const auto& s : more_street) lines.push_back("{" + s + "}");
    lines.push_back("{" + city + "} {" + region + "} {" + postcode + "}");
    lines.push_back("{" + country + "}");
    return lines;
}

// Google's numbered addresses ("Address 1 - Street" ...), which vCard
// contacts are read into too: the formatted address where Google gives one.
std::vector<Alternatives> numbered_addresses(const std::vector<ListField>& header) {
    const ColumnIndex index = column_index(header);
    const auto has = [&](const std::string& name) { return index.contains(name); };
    std::vector<Alternatives> a;
    for (int n = 1; has("Address " + std::to_string(n) + " - Street") || has("Address " + std::to_string(n) + " - Formatted"); ++n) {
        const std::string p = "Address " + std::to_string(n) + " - ";
        a.emplace_back();
        if (has(p + "Formatted")) a.back().push_back({"{" + p + "Formatted}"});
        a.back().push_back(
            postal(p + "Street", {p + "Extended Address", p + "PO Box"}, p + "City", p + "Region", p + "Postal Code", p + "Country"));
    }
    return a;
}

}  // namespace

LineTemplate::LineTemplate(std::string_view source) : source_(source) {
    std::string literal;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if ((c == '{' || c == '}') && i + 1 < source.size() && source[i + 1] == c) {
            literal += c;
            ++i;
        } else if (c == '{' && source.find('}', i) != std::string_view::npos) {
            const std::size_t end = source.find('}', i);
            if (!literal.empty()) pieces_.push_back({false, std::move(literal)});
            literal.clear();
            pieces_.push_back({true, std::string(source.substr(i + 1, end - i - 1))});
            i = end;
        } else {
            literal += c;
        }
    }
    if (!literal.empty()) pieces_.push_back({false, std::move(literal)});
}

void LineTemplate::resolve(const std::vector<ListField>* header, bool required) {
    for (auto& p : pieces_) {
        if (!p.field) continue;
        p.column = SIZE_MAX;
        if (header) {
            for (std::size_t i = 0; i < header->size() && p.column == SIZE_MAX; ++i) {
                if ((*header)[i].text == p.text) p.column = i;
            }
        }
        if (p.column != SIZE_MAX) continue;
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(p.text.c_str(), &end, 10);
        if (!p.text.empty() && *end == '\0' && errno == 0 && n >= 1 && n <= 1000000) {
            p.column = std::size_t(n - 1);
        } else if (required) {
            if (!header) throw ListChoiceError(source_, "without a header row, columns are named by number ({1}, {2}, ...)");
            throw ListChoiceError(source_, "the header has no column \"" + p.text + "\"");
        }
    }
}

std::string LineTemplate::expand(const std::vector<ListField>& record, bool& all_empty) const {
    std::string out;
    expand(record, out, all_empty);
    return out;
}

void LineTemplate::expand(const std::vector<ListField>& record, std::string& out, bool& all_empty) const {
    out.clear();
    bool fields = false, filled = false, drop_blank = false;
    for (const auto& p : pieces_) {
        if (!p.field) {
            std::string_view text = p.text;
            if (drop_blank && !text.empty() && text.front() == ' ') text.remove_prefix(1);
            out += text;
            drop_blank = false;
            continue;
        }
        fields = true;
        const std::string* value = p.column < record.size() ? &record[p.column].text : nullptr;
        if (value && has_content(*value)) {
            out += *value;
            filled = true;
            drop_blank = false;
        } else if (!out.empty() && out.back() == ' ') {
            out.pop_back();
        } else {
            drop_blank = true;
        }
    }
    all_empty = fields && !filled;
}

std::unique_ptr<LabelLayout> template_layout(const std::vector<std::string>& templates, const std::vector<ListField>* header) {
    return std::make_unique<TemplateLayout>(templates, header);
}

std::unique_ptr<LabelLayout> export_layout(const std::vector<ListField>& header, bool vcard) {
    if (vcard) return std::make_unique<ExportLayout>("vCard contacts", header, Alternatives{{"{Name}"}}, Alternatives{{"{Organization}"}},
                                                     numbered_addresses(header));
    if (has_column(header, "Address 1 - Street") || has_column(header, "Address 1 - Formatted")) {
        if (has_column(header, "Given Name")) {
            return std::make_unique<ExportLayout>("Google Contacts (older export)", header,
                                                  Alternatives{{"{Name}"}, {"{Given Name} {Additional Name} {Family Name}"}},
                                                  Alternatives{{"{Organization 1 - Name}"}}, numbered_addresses(header));
        }
        return std::make_unique<ExportLayout>("Google Contacts", header,
                                              Alternatives{{"{Name Prefix} {First Name} {Middle Name} {Last Name} {Name Suffix}"}, {"{Name}"}},
                                              Alternatives{{"{Organization Name}"}}, numbered_addresses(header));
    }
    if (has_column(header, "Business Street") || has_column(header, "Home Street")) {
        std::vector<Alternatives> addresses;
        for (const std::string kind : {"Business", "Home", "Other"}) {
            addresses.push_back({postal(kind + " Street", {kind + " Street 2", kind + " Street 3"}, kind + " City", kind + " State",
                                       kind + " Postal Code", kind + " Country/Region")});
        }
        return std::make_unique<ExportLayout>("Outlook", header, Alternatives{{"{Title} {First Name} {Middle Name} {Last Name} {Suffix}"}},
                                              Alternatives{{"{Company}"}}, addresses);
    }
    if (has_column(header, "Display Name") && (has_column(header, "Home Address") || has_column(header, "Work Address"))) {
        std::vector<Alternatives> addresses;
        for (const std::string kind : {"Home", "Work"}) {
            addresses.push_back({postal(kind + " Address", {kind + " Address 2"}, kind + " City", kind + " State", kind + " ZipCode",
                                        kind + " Country")});
        }
        return std::make_unique<ExportLayout>("Thunderbird", header, Alternatives{{"{Display Name}"}, {"{First Name} {Last Name}"}},
                                              Alternatives{{"{Organization}"}}, addresses);
    }
    return nullptr;
}

}  // namespace tg
