// Address lists: CSV (RFC 4180), tab-separated, or plain text with a blank
// line between records; and the labels they make, checked as the label
// program stores them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shared/job_records.h"
#include "pictures/icon_picture.h"
#include "lists/list_layout.h"

namespace tg {

enum class ListFormat { Csv, Tsv, Text, VCard };

std::optional<ListFormat> list_format_named(std::string_view name);  // csv, tsv, text, vcard
// .csv, .tsv/.tab, .txt, .vcf; none for any other name.
std::optional<ListFormat> list_format_of_name(std::string_view path);

// A mistake in the list, at a line of it.
struct ListError : std::runtime_error {
    ListError(long at_line, std::string in_field, const std::string& what)
        : std::runtime_error(what), line(at_line), field(std::move(in_field)) {}
    long line;
    std::string field;  // empty when the mistake is not in one field
    // "line N, field F: what is wrong", as a message names it.
    std::string where_and_what() const {
        return "line " + std::to_string(line) + (field.empty() ? "" : ", field " + field) + ": " + what();
    }
};

// A choice that does not fit the list: a column it names that the list
// lacks, or the icon for every label, which cannot be read.
struct ListChoiceError : std::runtime_error {
    ListChoiceError(std::string about, const std::string& why, bool icon = false)
        : std::runtime_error((icon ? "icon \"" : "\"") + about + "\": " + why), name(std::move(about)), reason(why), is_icon(icon) {}
    std::string name;  // the column or the icon's file
    std::string reason;
    bool is_icon;
};

struct ListField {
    std::string text;
    long line;  // where the field begins
};

// The records of a list, read one after another from its text.
class VCardReader;
class ByteCharset;
struct ListText;

class ListReader {
public:
    // `separator` parts the fields of a CSV list: a comma or semicolon (both
    // with quoting), or a tab. `charset`: the text's bytes are in it, each
    // field converted to UTF-8 as it is read; nullptr for UTF-8.
    ListReader(std::string_view text, ListFormat format, char separator = ',', const ByteCharset* charset = nullptr);
    ~ListReader();
    // The next record; false at the end. Throws ListError.
    bool next(std::vector<ListField>& record);
    // How far into the text the records read so far reach.
    std::size_t position() const;
    // Postal addresses of the last vCard contact past the most a contact is
    // read with; 0 for none.
    long addresses_left_out() const;

private:
    bool next_csv(std::vector<ListField>& record, char separator);
    bool next_text(std::vector<ListField>& record);
    ListField& new_field(std::vector<ListField>& record);
    void append(std::string_view bytes, std::string& to) const;
    std::string_view text_;
    const ByteCharset* charset_;
    ListFormat format_;
    char separator_;
    std::unique_ptr<VCardReader> vcard_;
    std::size_t vcard_text_size_ = 0;
    std::size_t at_ = 0;
    long line_ = 1;
    std::size_t used_ = 0;  // fields of the record being read
};

// How the records become labels.
struct LabelChoice {
    ListFormat format = ListFormat::Csv;
    bool header = false;
    std::vector<std::string> fields;  // names or numbers from 1; empty: the first six columns
    std::vector<std::string> lines;   // line templates ("{First Name} {Last Name}"); instead of fields
    char separator = ',';             // of a CSV list: ',' or ';'
    bool translit = false;            // the nearest letters for characters the label's table lacks
    bool skip_empty = true;           // records without text make no label (a picture's own label has none)
    bool every_address = false;       // an address book's contact makes a label for each postal address
    std::string list_folder;          // where icon files named in the list are found; "" the current folder
    Byte font = 0;
    std::optional<std::string> icon_file;   // an icon for every label
    std::optional<ICON_TYPE> icon;          // an icon for every label, already read
    std::optional<std::string> icon_field;  // a column naming each label's icon file
    int copies = 1;
    std::optional<std::string> copies_field;
    bool cut = false;  // cut lines longer than 40 characters instead of refusing them
    // An address book's contact that needs more lines or longer ones is
    // fitted to the label, unless `strict`: then it is refused, as a list
    // whose columns the user chose is.
    bool strict = false;
    // The sender's country (ISO 3166, "DE"): its addresses print without the
    // country line, and addresses without a country in its way. "": none.
    std::string home_country;
    // The character set the list's bytes are in, converted as they are
    // read (as read_list_text() leaves them); none for UTF-8.
    std::shared_ptr<const ByteCharset> charset;
};

// Settles how `text` is read where the user left it open: vCard contacts by
// their content, else CSV; a CSV list's separator from its first line (a
// tab makes it TSV).
void settle_reading(std::string_view text, std::optional<ListFormat> format, std::optional<char> separator, LabelChoice& choice);
// The same for a list's text as read_list_text() gives it, its character set too.
void settle_reading(const ListText& text, std::optional<ListFormat> format, std::optional<char> separator, LabelChoice& choice);

// Whether the list's first row is its header where the user does not say:
// for a CSV or TSV list (`choice` as settle_reading() left it), when the
// choice names a column by name, which only a header can resolve, or when
// the row looks like names of columns (looks_like_column_names()). vCard
// contacts and records parted by blank lines have none.
bool first_row_is_header(std::string_view text, const LabelChoice& choice);

// One label of the list, as a driver's job holds it.
struct ListLabel {
    long record;  // counted from 1, the header not counted
    long line;
    int copies;
    LABEL_TYPE THELABEL;
    const ICON_TYPE* ICON;  // nullptr: no icon anywhere in the list
};

// Fields whose characters the label's table lacks: each at its line, the
// first twenty of them, and how many there are.
struct UnprintableFields : std::runtime_error {
    UnprintableFields(std::vector<std::string> first, long all)
        : std::runtime_error(std::to_string(all) + " fields hold characters the label cannot print"), fields(std::move(first)), count(all) {}
    std::vector<std::string> fields;  // "line N, field F: what"
    long count;
    std::vector<std::string> characters;  // the first twenty characters the table lacks, each once
    long character_count = 0;             // how many different ones there are
    bool translit_helps = false;          // the nearest letters would print every such field
};

// Reads a whole list, checks every record and hands each label to `use`.
class AddressList {
public:
    // Throws std::invalid_argument for choices that cannot work together:
    // every address of a contact while records without text are kept.
    AddressList(std::string_view text, const LabelChoice& choice);
    // `let_go` is told now and then how much of the text has been read.
    AddressList(std::string_view text, const LabelChoice& choice, std::function<void(std::size_t)> let_go);
    // Every record from the first on, checked; `use` gets those from
    // `first` to `last`. Throws ListError, and ListChoiceError for a field the
    // header lacks.
    void read(long first, long last, const std::function<void(const ListLabel&)>& use);
    // Reads the whole list, as read(); the labels from `first` to `last`,
    // copies counted.
    long count_labels(long first, long last);
    long records() const { return records_; }
    long cut_lines() const { return cut_lines_; }
    // Records that made no label: no text in them, or no postal address.
    long skipped() const { return skipped_; }
    // The address-book export the list was read as; "" for none.
    const std::string& layout_name() const { return layout_name_; }
    // The first label that prints, its lines as they print (in UTF-8),
    // for a user to check.
    const std::vector<std::string>& first_lines() const { return first_lines_; }
    // Contacts fitted to the label: the first twenty, "line N (first
    // line): what was done", and how many there are.
    const std::vector<std::string>& fitted() const { return fitted_; }
    long fitted_count() const { return fitted_count_; }
    // Contacts with more postal addresses than are read, when every address
    // is asked for: the first twenty, "line N (first line): what was left
    // out", and how many there are.
    const std::vector<std::string>& left_out() const { return left_out_; }
    long left_out_count() const { return left_out_count_; }

private:
    void choose_columns(const std::vector<ListField>& header);
    std::size_t column(const std::string& name, const std::vector<ListField>* header) const;
    const ICON_TYPE* icon_for(const std::string& file, long line);
    void label_line(std::string_view text, long at_line, std::string_view name, ShortString<LABEL_TYPE::LINE_WIDTH>& into, bool fitted = false);
    void note_left_out(const std::vector<ListField>& record, long more);
    void note_unprintable(std::string_view text, long at_line, std::string_view name, const std::string& why);
    bool column_lines(const std::vector<ListField>& record, ListLabel& label);
    bool layout_lines(const std::vector<ListField>& record, ListLabel& label, int address);
    void finish_label(const std::vector<ListField>& record, const ICON_TYPE* every_icon, ListLabel& label);

    std::string_view text_;
    LabelChoice choice_;
    std::function<void(std::size_t)> let_go_;
    bool with_icons_;
    std::vector<std::size_t> line_columns_;
    std::optional<std::size_t> icon_column_, copies_column_;
    std::vector<std::string> column_names_;
    std::map<std::string, ICON_TYPE> icons_;
    ICON_TYPE clear_icon_;
    std::unique_ptr<LabelLayout> layout_;
    std::vector<MadeLine> made_lines_;
    std::string table_line_;  // a line converted by the table, its memory reused
    long records_ = 0;
    long cut_lines_ = 0;
    long skipped_ = 0;
    std::string layout_name_;
    std::vector<std::string> first_lines_;
    std::vector<std::string> unprintable_;
    long unprintable_count_ = 0;
    std::vector<std::string> lacking_;  // the first characters the table lacks, in the order met
    std::set<std::string> lacking_seen_;
    bool translit_helps_ = true;
    std::vector<std::string> fitted_;
    long fitted_count_ = 0;
    std::vector<std::string> left_out_;
    long left_out_count_ = 0;
};

}  // namespace tg
