#include "lists/address_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/dos_error.h"
#include "platform/files.h"
#include "shared/cp437.h"
#include "lists/envelope_fit.h"
#include "lists/list_text.h"
#include "lists/vcard.h"

namespace tg {

std::optional<ListFormat> list_format_named(std::string_view name) {
    if (name == "csv") return ListFormat::Csv;
    if (name == "tsv") return ListFormat::Tsv;
    if (name == "text") return ListFormat::Text;
    if (name == "vcard") return ListFormat::VCard;
    return std::nullopt;
}

std::optional<ListFormat> list_format_of_name(std::string_view path) {
    if (has_extension(path, ".csv")) return ListFormat::Csv;
    if (has_extension(path, ".tsv") || has_extension(path, ".tab")) return ListFormat::Tsv;
    if (has_extension(path, ".txt")) return ListFormat::Text;
    if (has_extension(path, ".vcf")) return ListFormat::VCard;
    return std::nullopt;
}

void settle_reading(std::string_view text, std::optional<ListFormat> format, std::optional<char> separator, LabelChoice& choice) {
    choice.format = format.value_or(is_vcard(text) ? ListFormat::VCard : ListFormat::Csv);
    choice.separator = separator.value_or(separator_of(text));
    if (choice.separator == '\t' && choice.format == ListFormat::Csv) choice.format = ListFormat::Tsv;
}

void settle_reading(const ListText& text, std::optional<ListFormat> format, std::optional<char> separator, LabelChoice& choice) {
    settle_reading(text.text, format, separator, choice);
    choice.charset = text.charset;
}

bool first_row_is_header(std::string_view text, const LabelChoice& choice) {
    if (choice.format != ListFormat::Csv && choice.format != ListFormat::Tsv) return false;
    const auto by_name = [](const std::string& column) { return !column_number(column); };
    if (std::any_of(choice.fields.begin(), choice.fields.end(), by_name) || (choice.copies_field && by_name(*choice.copies_field)) ||
        (choice.icon_field && by_name(*choice.icon_field)) ||
        std::any_of(choice.lines.begin(), choice.lines.end(), [](const std::string& t) { return LineTemplate(t).names_columns(); })) {
        return true;
    }
    std::vector<ListField> row;
    try {
        ListReader reader(text, choice.format, choice.separator, choice.charset.get());
        return reader.next(row) && looks_like_column_names(row);
    } catch (const ListError&) {
        return false;  // reading the list says what is wrong with it
    }
}

// ------------------------------------------------------------- reading

ListReader::ListReader(std::string_view text, ListFormat format, char separator, const ByteCharset* charset)
    : text_(text), charset_(charset), format_(format), separator_(format == ListFormat::Tsv ? '\t' : separator) {
    if (!charset_ && text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;  // a UTF-8 byte-order mark
    if (format_ == ListFormat::VCard) {
        vcard_ = std::make_unique<VCardReader>(text_.substr(at_), charset_);
        vcard_text_size_ = text_.size() - at_;
    }
}

ListReader::~ListReader() = default;

std::size_t ListReader::position() const {
    return vcard_ ? std::size_t(text_.size() - vcard_text_size_) + vcard_->position() : at_;
}

long ListReader::addresses_left_out() const { return vcard_ ? vcard_->addresses_left_out() : 0; }

bool ListReader::next(std::vector<ListField>& record) {
    used_ = 0;
    bool found = false;
    switch (format_) {
        case ListFormat::Csv:
        case ListFormat::Tsv: found = next_csv(record, separator_); break;
        case ListFormat::Text: found = next_text(record); break;
        case ListFormat::VCard: return vcard_->next(record);
    }
    record.resize(used_);
    return found;
}

void ListReader::append(std::string_view bytes, std::string& to) const {
    if (charset_) charset_->append_utf8(bytes, to);
    else to.append(bytes);
}

// The record's next field, reusing what the record held before: a list's
// records are alike, so its fields need no new memory.
ListField& ListReader::new_field(std::vector<ListField>& record) {
    // Far more than any address book has columns; a record of millions of
    // tiny fields would otherwise take many times the list's size.
    constexpr std::size_t MOST_FIELDS = 10000;
    if (used_ == MOST_FIELDS) throw ListError(line_, "", "a record has more than " + std::to_string(MOST_FIELDS) + " fields");
    if (used_ == record.size()) record.emplace_back();
    ListField& field = record[used_++];
    field.text.clear();
    field.line = line_;
    return field;
}

namespace {

// Past one line end (CR LF, LF or CR) at `at`, if there is one there.
bool skip_line_end(std::string_view s, std::size_t& at) {
    if (at >= s.size() || (s[at] != '\r' && s[at] != '\n')) return false;
    if (s[at] == '\r' && at + 1 < s.size() && s[at + 1] == '\n') ++at;
    ++at;
    return true;
}

// Lists run to millions of fields, so the scans below look at eight bytes a
// time, as one 64-bit word.
constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
constexpr bool WORDS_WORK = std::endian::native == std::endian::little;

// The high bit of each byte of `v` that is below `n` (n at most 0x80). A
// byte's borrow can flag the byte above it, but only above a byte that is
// flagged rightly, so the lowest flag and "any flag" are exact.
constexpr std::uint64_t bytes_below(std::uint64_t v, unsigned char n) { return (v - ONES * n) & ~v & HIGHS; }

std::uint64_t word_at(std::string_view s, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, sizeof word);
    return word;
}

// Where an unquoted field that begins at `at` ends: at the separator, a line
// end or the end of the text. A byte equals c where the word XOR c is zero.
std::size_t field_end(std::string_view s, std::size_t at, char separator) {
#ifdef __SSE2__
    // Sixteen bytes a time where the processor compares them at once: every
    // x86-64 one. The words below end the scan.
    const __m128i sep16 = _mm_set1_epi8(separator), cr16 = _mm_set1_epi8('\r'), lf16 = _mm_set1_epi8('\n');
    for (; at + 16 <= s.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, sep16), _mm_cmpeq_epi8(v, cr16)), _mm_cmpeq_epi8(v, lf16));
        if (const unsigned found = unsigned(_mm_movemask_epi8(hits))) return at + std::size_t(std::countr_zero(found));
    }
#endif
    const auto spread = [](char c) { return ONES * static_cast<unsigned char>(c); };
    const std::uint64_t sep = spread(separator), cr = spread('\r'), lf = spread('\n');
    for (; WORDS_WORK && at + 8 <= s.size(); at += 8) {
        const std::uint64_t w = word_at(s, at);
        const std::uint64_t found = bytes_below(w ^ sep, 1) | bytes_below(w ^ cr, 1) | bytes_below(w ^ lf, 1);
        if (found != 0) return at + std::size_t(std::countr_zero(found) / 8);
    }
    while (at < s.size() && s[at] != separator && s[at] != '\r' && s[at] != '\n') ++at;
    return at;
}

// True when every byte is printable ASCII, 0x20 to 0x7F, as most label
// lines are: no line break in them and nothing to convert.
bool printable_ascii(std::string_view s) {
    std::uint64_t flags = 0;
    std::size_t at = 0;
#ifdef __SSE2__
    // Taken as signed, the bytes 0x80 to 0xFF are below 0x20 too.
    const __m128i space16 = _mm_set1_epi8(0x20);
    int unprintable = 0;
    for (; at + 16 <= s.size(); at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
        unprintable |= _mm_movemask_epi8(_mm_cmplt_epi8(v, space16));
    }
    if (unprintable != 0) return false;
#endif
    for (; WORDS_WORK && at + 8 <= s.size(); at += 8) {
        const std::uint64_t w = word_at(s, at);
        flags |= (w & HIGHS) | bytes_below(w, 0x20);
    }
    for (; at < s.size(); ++at) flags |= static_cast<unsigned char>(s[at] - 0x20) >= 0x60;
    return flags == 0;
}

// Code page 437 by the code point, for the characters it has: the C
// library's own table, each character kept only where converting it gives
// that byte back, so that the table and the C library never differ.
const std::array<unsigned char, 0x2600>& cp437_of_code_point() {
    static const std::array<unsigned char, 0x2600> table = [] {
        std::array<unsigned char, 0x2600> t{};
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t u = cp437_char(static_cast<unsigned char>(b));
            if (u < 0x80 || u >= t.size()) continue;
            std::string utf8 = u < 0x800 ? std::string{char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))}
                                         : std::string{char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
            try {
                if (utf8_to_cp437(utf8) == std::string(1, char(b))) t[u] = static_cast<unsigned char>(b);
            } catch (const NotInCodePage&) {
            }
        }
        return t;
    }();
    return table;
}

// `utf8` in code page 437 into `out`, by the table: false where the table
// lacks a character or the text is not strict UTF-8, for the C library to
// convert and to name what is wrong.
bool cp437_by_table(std::string_view utf8, std::string& out) {
    const auto& table = cp437_of_code_point();
    out.clear();
    const auto byte = [&](std::size_t i) { return i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0u; };
    const auto follows = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned c = byte(at);
        char32_t u;
        if (c < 0x80) {
            out += char(c);
            ++at;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF && follows(at + 1)) {
            u = char32_t((c & 0x1F) << 6 | (byte(at + 1) & 0x3F));
            at += 2;
        } else if (c >= 0xE0 && c <= 0xEF && follows(at + 1) && follows(at + 2) && !(c == 0xE0 && byte(at + 1) < 0xA0)) {
            u = char32_t((c & 0x0F) << 12 | (byte(at + 1) & 0x3F) << 6 | (byte(at + 2) & 0x3F));
            at += 3;
        } else {
            return false;
        }
        if (u >= table.size() || table[u] == 0) return false;
        out += char(table[u]);
    }
    return true;
}

}  // namespace

// RFC 4180 for commas: a field in double quotes may hold commas, line
// breaks and doubled quotes. Tab-separated fields have no quoting. Empty
// lines between records are passed over.
bool ListReader::next_csv(std::vector<ListField>& record, char separator) {
    while (skip_line_end(text_, at_)) ++line_;
    if (at_ >= text_.size()) return false;
    const bool quoting = separator != '\t';
    for (;;) {
        ListField& field = new_field(record);
        if (quoting && at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            for (;;) {
                // What runs to the next quote or line break is taken whole.
                const std::size_t run = field_end(text_, at_, '"');
                append(text_.substr(at_, run - at_), field.text);
                at_ = run;
                if (at_ >= text_.size()) throw ListError(field.line, std::to_string(used_), "a quote is not closed");
                const char c = text_[at_++];
                if (c == '"' && at_ < text_.size() && text_[at_] == '"') {
                    field.text += '"';
                    ++at_;
                } else if (c == '"') {
                    break;
                } else {
                    if (c == '\n' || (c == '\r' && (at_ >= text_.size() || text_[at_] != '\n'))) ++line_;
                    field.text += c;
                }
            }
            if (at_ < text_.size() && text_[at_] != separator && text_[at_] != '\r' && text_[at_] != '\n') {
                throw ListError(line_, std::to_string(used_), "text after the closing quote of a field");
            }
        } else {
            const std::size_t stop = field_end(text_, at_, separator);
            append(text_.substr(at_, stop - at_), field.text);
            at_ = stop;
        }
        if (at_ < text_.size() && text_[at_] == separator) {
            ++at_;
            continue;
        }
        if (skip_line_end(text_, at_)) ++line_;
        return true;
    }
}

// One line a field; records end at blank lines.
bool ListReader::next_text(std::vector<ListField>& record) {
    const auto line_end = [&] { return std::min(text_.find_first_of("\r\n", at_), text_.size()); };
    const auto blank = [](std::string_view l) { return l.find_first_not_of(" \t") == std::string_view::npos; };
    while (at_ < text_.size() && blank(text_.substr(at_, line_end() - at_))) {
        at_ = line_end();
        skip_line_end(text_, at_);
        ++line_;
    }
    while (at_ < text_.size()) {
        const std::size_t end = line_end();
        const std::string_view l = text_.substr(at_, end - at_);
        if (blank(l)) break;
        append(l, new_field(record).text);
        at_ = end;
        skip_line_end(text_, at_);
        ++line_;
    }
    return used_ > 0;
}

// ------------------------------------------------------------- labels

AddressList::AddressList(std::string_view text, const LabelChoice& choice) : AddressList(text, choice, {}) {}

AddressList::AddressList(std::string_view text, const LabelChoice& choice, std::function<void(std::size_t)> let_go)
    : text_(text), choice_(choice), let_go_(std::move(let_go)), with_icons_(choice.icon_file || choice.icon || choice.icon_field) {
    // A contact's addresses end where one more makes no label; a record kept
    // without text would make labels without end.
    if (choice.every_address && !choice.skip_empty) {
        throw std::invalid_argument("every postal address of a contact cannot be asked for while records without text are kept");
    }
}

std::size_t AddressList::column(const std::string& name, const std::vector<ListField>* header) const {
    if (header) {
        for (std::size_t i = 0; i < header->size(); ++i) {
            if ((*header)[i].text == name) return i;
        }
    }
    if (const auto n = column_number(name)) return *n;
    if (!header) throw ListChoiceError(name, "without a header row, columns are named by number (1, 2, ...)");
    std::string names;
    for (const auto& f : *header) names += (names.empty() ? "" : ", ") + f.text;
    throw ListChoiceError(name, "the header has no such column (it has " + names + ")");
}

void AddressList::choose_columns(const std::vector<ListField>& header) {
    const std::vector<ListField>* names = choice_.header ? &header : nullptr;
    icon_column_.reset();
    copies_column_.reset();
    if (choice_.icon_field) icon_column_ = column(*choice_.icon_field, names);
    if (choice_.copies_field) copies_column_ = column(*choice_.copies_field, names);
    line_columns_.clear();
    column_names_.clear();
    for (const auto& f : choice_.fields) {
        line_columns_.push_back(column(f, names));
        column_names_.push_back(f);
    }
    if (!choice_.fields.empty()) return;
    // The first six columns that do not name an icon or copies.
    for (std::size_t i = 0; line_columns_.size() < std::size_t(LABEL_TYPE::LINES) && i < 1000; ++i) {
        if (i == icon_column_ || i == copies_column_) continue;
        line_columns_.push_back(i);
        column_names_.push_back(names && i < header.size() ? header[i].text : std::to_string(i + 1));
    }
}

const ICON_TYPE* AddressList::icon_for(const std::string& file, long line) {
    auto found = icons_.find(file);
    if (found != icons_.end()) return &found->second;
    // Icons named in the list lie beside it.
    const std::string path = line != 0 && !choice_.list_folder.empty() && !file.empty() && file[0] != '/' ? choice_.list_folder + "/" + file : file;
    try {
        return &icons_.emplace(file, read_icon_picture(path, IconReading{})).first->second;
    } catch (const BadPicture& e) {
        if (line == 0) throw ListChoiceError(file, e.what(), true);
        throw ListError(line, choice_.icon_field.value_or(""), file + ": " + e.what());
    } catch (const DosError& e) {
        if (line == 0) throw ListChoiceError(file, e.reason, true);
        throw ListError(line, choice_.icon_field.value_or(""), file + ": " + e.reason);
    }
}

// Names the field, and each character in it that the label's table lacks:
// every such field is named at the end, so that all can be mended at once.
void AddressList::note_unprintable(std::string_view text, long at_line, std::string_view name, const std::string& why) {
    if (unprintable_count_++ < 20) unprintable_.push_back(ListError(at_line, std::string(name), why).where_and_what());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        const std::string_view c = text.substr(at, end - at);
        at = end;
        if (static_cast<unsigned char>(c[0]) < 0x80 || lacking_seen_.contains(std::string(c))) continue;
        try {
            utf8_to_cp437(c);
        } catch (const NotInCodePage&) {
            lacking_seen_.emplace(c);
            if (lacking_.size() < 20) lacking_.emplace_back(c);
        }
    }
    if (!choice_.translit && translit_helps_) {
        // The nearest letters help only where they are letters, not the
        // question marks the C library gives for what it cannot spell.
        try {
            const std::string nearest = utf8_to_cp437_nearest(text);
            translit_helps_ = std::count(nearest.begin(), nearest.end(), '?') == std::count(text.begin(), text.end(), '?');
        } catch (const NotInCodePage&) {
            translit_helps_ = false;
        }
    }
}

void AddressList::label_line(std::string_view text, long at_line, std::string_view name, ShortString<LABEL_TYPE::LINE_WIDTH>& into, bool fitted) {
    // Most lines are printable ASCII and need neither check below.
    const bool plain = printable_ascii(text);
    if (!plain && std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; })) {
        throw ListError(at_line, std::string(name), "the field holds a line break, which a label line cannot");
    }
    std::string converted;
    std::string_view line = text;
    const bool high = !plain && std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // The characters of most lines are in the table: converted by it,
    // the same as the C library would, and much faster.
    if (high && cp437_by_table(text, table_line_)) {
        line = table_line_;
    } else if (high) {
        try {
            converted = choice_.translit ? utf8_to_cp437_nearest(text) : utf8_to_cp437(text);
        } catch (const NotInCodePage& e) {
            note_unprintable(text, at_line, name, e.what());
            return;
        }
        // What the C library cannot spell it gives as question marks: those
        // characters are named as the table lacks them, not printed as "?".
        if (choice_.translit && std::count(converted.begin(), converted.end(), '?') > std::count(text.begin(), text.end(), '?')) {
            note_unprintable(text, at_line, name, "the nearest letters for \"" + std::string(text) + "\" are question marks");
            return;
        }
        line = converted;
    }
    if (line.size() > LABEL_TYPE::LINE_WIDTH) {
        if (!choice_.cut && !fitted) {
            throw ListError(at_line, std::string(name), "a label line holds at most 40 characters, this one has " + std::to_string(line.size()) +
                                                  " (--cut cuts long lines)");
        }
        line = line.substr(0, LABEL_TYPE::LINE_WIDTH);
        ++cut_lines_;
    }
    into.assign(line);
}

namespace {

// A label's lines as they print, back in UTF-8; the empty lines after the
// last with text left out.
std::vector<std::string> lines_as_printed(const LABEL_TYPE& label) {
    std::vector<std::string> lines;
    for (const auto& a : label.ADDRESS) {
        std::string line;
        for (const char c : a.text()) {
            const char32_t u = cp437_char(static_cast<unsigned char>(c));
            if (u < 0x80) line += char(u);
            else if (u < 0x800) line += char(0xC0 | (u >> 6)), line += char(0x80 | (u & 0x3F));
            else line += char(0xE0 | (u >> 12)), line += char(0x80 | ((u >> 6) & 0x3F)), line += char(0x80 | (u & 0x3F));
        }
        lines.push_back(std::move(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

// Names a contact whose every address was asked for and not all are read.
void AddressList::note_left_out(const std::vector<ListField>& record, long more) {
    if (left_out_count_++ >= 20) return;
    const int most = VCardReader::most_addresses();
    left_out_.push_back("line " + std::to_string(record.empty() ? 0 : record[0].line) + " (" + (record.empty() ? "" : record[0].text) +
                        "): " + std::to_string(most + more) + " postal addresses; the " + std::to_string(most) +
                        " most preferred are printed, " + std::to_string(more) + " left out");
}

long AddressList::count_labels(long first, long last) {
    long labels = 0;
    read(first, last, [&](const ListLabel& l) { labels += l.copies; });
    return labels;
}

// The label's lines from the chosen columns, as they stand; false when they
// are all empty.
bool AddressList::column_lines(const std::vector<ListField>& record, ListLabel& label) {
    if (choice_.format == ListFormat::Text && choice_.fields.empty() && record.size() > std::size_t(LABEL_TYPE::LINES)) {
        throw ListError(record[LABEL_TYPE::LINES].line, "", "a label has at most six lines; this record has " + std::to_string(record.size()));
    }
    for (std::size_t n = 0; n < line_columns_.size(); ++n) {
        if (line_columns_[n] >= record.size()) continue;
        const ListField& field = record[line_columns_[n]];
        label_line(field.text, field.line, column_names_[n], label.THELABEL.ADDRESS[n]);
    }
    // A record is empty when all its fields are, not only those printed:
    // a row that names an icon makes a label of it.
    return std::any_of(record.begin(), record.end(), [](const ListField& f) { return f.text.find_first_not_of(" \t") != std::string::npos; });
}

// The label's lines as the layout makes them; false when it makes none. An
// address book's contact that needs more lines or longer ones is fitted
// to the label and named, unless the choice is strict.
bool AddressList::layout_lines(const std::vector<ListField>& record, ListLabel& label, int address) {
    std::size_t count = layout_->lines_of(record, made_lines_, address);
    const bool fitting = !choice_.strict && !layout_name_.empty();
    if (fitting) {
        const bool long_line = std::any_of(made_lines_.begin(), made_lines_.begin() + std::ptrdiff_t(count),
                                           [](const MadeLine& l) { return l.text.size() > LABEL_TYPE::LINE_WIDTH; });
        if (count > std::size_t(LABEL_TYPE::LINES) || long_line) {
            const std::string first = count > 0 ? made_lines_[0].text : "";
            const long at = count > 0 ? made_lines_[0].line : 0;
            const std::string done = fit_to_label(made_lines_, count, LABEL_TYPE::LINES, LABEL_TYPE::LINE_WIDTH);
            if (!done.empty() && fitted_count_++ < 20) fitted_.push_back("line " + std::to_string(at) + " (" + first + "): " + done);
        }
    }
    const std::vector<MadeLine>& lines = made_lines_;
    if (count > std::size_t(LABEL_TYPE::LINES)) {
        throw ListError(lines[0].line, "", "a label has at most six lines; this record makes " + std::to_string(count));
    }
    for (std::size_t n = 0; n < count; ++n) label_line(lines[n].text, lines[n].line, lines[n].field, label.THELABEL.ADDRESS[n], fitting);
    return count > 0;
}

// Copies, icon and font, from the record and the choice.
void AddressList::finish_label(const std::vector<ListField>& record, const ICON_TYPE* every_icon, ListLabel& label) {
    if (copies_column_ && *copies_column_ < record.size() && !record[*copies_column_].text.empty()) {
        const ListField& f = record[*copies_column_];
        char* end = nullptr;
        errno = 0;
        const long copies = std::strtol(f.text.c_str(), &end, 10);
        if (end == f.text.c_str() || *end != '\0' || errno != 0 || copies < 1 || copies > 32767) {
            throw ListError(f.line, *choice_.copies_field, "copies \"" + f.text + "\": give a whole number from 1 to 32767");
        }
        label.copies = int(copies);
    }
    if (with_icons_) {
        label.THELABEL.ICON.assign("ICON");
        label.ICON = every_icon ? every_icon : &clear_icon_;
        if (icon_column_ && *icon_column_ < record.size() && !record[*icon_column_].text.empty()) {
            label.ICON = icon_for(record[*icon_column_].text, record[*icon_column_].line);
        }
    }
    label.THELABEL.FONT = choice_.font;
}

void AddressList::read(long first, long last, const std::function<void(const ListLabel&)>& use) {
    ListReader reader(text_, choice_.format, choice_.separator, choice_.charset.get());
    std::vector<ListField> record;
    records_ = cut_lines_ = skipped_ = unprintable_count_ = fitted_count_ = left_out_count_ = 0;
    left_out_.clear();
    unprintable_.clear();
    lacking_.clear();
    lacking_seen_.clear();
    translit_helps_ = true;
    fitted_.clear();
    first_lines_.clear();
    bool first_seen = false;
    const bool vcard = choice_.format == ListFormat::VCard;
    if (vcard) {
        for (const auto& name : vcard_columns()) record.push_back({name, 0});
    } else if (choice_.header) {
        reader.next(record);
    }
    const bool named = vcard || choice_.header;
    layout_.reset();
    if (!choice_.lines.empty()) layout_ = template_layout(choice_.lines, named ? &record : nullptr);
    else if (choice_.fields.empty() && named) layout_ = export_layout(record, vcard, choice_.home_country);
    layout_name_ = layout_ ? layout_->name() : "";
    choose_columns(record);
    const ICON_TYPE* every_icon = choice_.icon ? &*choice_.icon : nullptr;
    if (choice_.icon_file) every_icon = icon_for(*choice_.icon_file, 0);
    std::size_t let_go_at = 0;
    while (reader.next(record)) {
        if (let_go_ && reader.position() - let_go_at >= (1u << 20)) {
            let_go_at = reader.position();
            let_go_(let_go_at);
        }
        ++records_;
        if (const long more = reader.addresses_left_out(); more > 0 && choice_.every_address && layout_) {
            note_left_out(record, more);
        }
        // A contact makes a label for its first postal address, or one for
        // each when every address is asked for.
        for (int address = 0;; ++address) {
            ListLabel label{records_, record.empty() ? 0 : record[0].line, choice_.copies, {}, nullptr};
            if (!(layout_ ? layout_lines(record, label, address) : column_lines(record, label)) && choice_.skip_empty) {
                if (address == 0) ++skipped_;
                break;
            }
            finish_label(record, every_icon, label);
            if (records_ >= first && records_ <= last && !first_seen) {
                first_seen = true;
                first_lines_ = lines_as_printed(label.THELABEL);
            }
            if (records_ >= first && records_ <= last && unprintable_count_ == 0) use(label);
            if (!layout_ || !choice_.every_address) break;
        }
    }
    if (unprintable_count_ > 0) {
        UnprintableFields e(unprintable_, unprintable_count_);
        e.characters = lacking_;
        e.character_count = long(lacking_seen_.size());
        e.translit_helps = !choice_.translit && translit_helps_;
        throw e;
    }
}

}  // namespace tg
