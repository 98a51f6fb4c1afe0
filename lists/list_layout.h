// How a record's fields become a label's lines: line templates such as
// "{First Name} {Last Name}" or "{3}", and the layouts of the address-book
// exports people have (Google Contacts, Outlook, Thunderbird, vCard): the
// name, the organisation and the first postal address with content.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/postal_format.h"

namespace tg {

struct ListField;

// `name` as a column's number from 1 ("3"), as the column's index from 0;
// none when it is no such number (a column's name).
std::optional<std::size_t> column_number(const std::string& name);

// One label line's recipe: literal text and fields, "{Column name}" or
// "{N}" (a column number from 1); "{{" and "}}" are braces.
class LineTemplate {
public:
    explicit LineTemplate(std::string_view source);
    const std::string& source() const { return source_; }
    // Whether it names a column by name, which only a header row can resolve.
    bool names_columns() const;
    // Finds the columns in `header` (nullptr: numbers only). A name the
    // header lacks throws ListChoiceError when `required`, else stays empty.
    void resolve(const std::vector<ListField>* header, bool required);
    // The line for `record`. An empty field takes one blank beside it along;
    // `all_empty` tells whether the template has fields and all are empty.
    std::string expand(const std::vector<ListField>& record, bool& all_empty) const;
    // The same into `out`, whose memory is reused.
    void expand(const std::vector<ListField>& record, std::string& out, bool& all_empty) const;

private:
    struct Piece {
        bool field;
        std::string text;  // literal text, or the column's name
        std::size_t column = SIZE_MAX;
    };
    std::string source_;
    std::vector<Piece> pieces_;
};

// A label line made from a record: its text (UTF-8) and where it came from.
struct MadeLine {
    std::string text;
    long line;               // of the list
    std::string_view field;  // the template, for messages
    LinePart part = LinePart::Other;
};

class LabelLayout {
public:
    virtual ~LabelLayout() = default;
    // The name of the export it follows; "" for the user's own templates.
    virtual std::string name() const = 0;
    // The label lines of `record`: how many, in the first elements of
    // `lines`, whose memory is reused. Fields with line breaks make several;
    // none when the record makes no label (its fields are empty, or an
    // export's contact has no postal address). `address`: which of a
    // contact's postal addresses with content, from 0; a layout of the
    // user's templates makes none past 0.
    virtual std::size_t lines_of(const std::vector<ListField>& record, std::vector<MadeLine>& lines, int address) const = 0;
};

// The user's templates, resolved against `header` (nullptr: no header).
std::unique_ptr<LabelLayout> template_layout(const std::vector<std::string>& templates, const std::vector<ListField>* header);

// The layout of the export whose header this is, in English or in the
// language of the program that wrote it; nullptr when it is none of them.
// `vcard` for the columns of vCard contacts. Addresses are laid out as
// their country writes them; those without a country, and the country
// line, as for letters posted in `home` (an ISO 3166 code; "" for none).
std::unique_ptr<LabelLayout> export_layout(const std::vector<ListField>& header, bool vcard, const std::string& home = "");

// Whether `row`, the first row of a CSV or TSV list, names columns rather
// than holding an address: the header of an export above, or a row of short,
// distinct names that the exports' tables mostly know, and without digits
// except in those names.
bool looks_like_column_names(const std::vector<ListField>& row);

}  // namespace tg
