/*
 * Turns a list's raw bytes into text and reads two facts from that text. decode_list_text picks
 * the character set in a fixed order: a given encoding name first, then a UTF-16 byte-order mark,
 * then the bytes as they stand when they are ASCII or UTF-8. Anything else is converted from
 * Windows-1252, with a note saying so. A leading UTF-8 byte-order mark is dropped from the text in
 * every case. separator_of guesses a CSV separator from the first line, and is_vcard tests whether
 * the text opens with a vCard.
 */
#include "tools/list_text.h"

#include <cstring>
#include <stdexcept>

#include "shared/cp437.h"

namespace tg {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool all_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// `text` views the `converted` string of the same ListText. In the unconverted path of
// decode_list_text it views the caller's bytes instead.
ListText converted(std::string_view bytes, const char* from, std::string note) {
    ListText t;
    try {
        t.converted = to_utf8(bytes, from);
    } catch (const NotInCodePage& e) {
        // A character the named code page cannot hold comes out as a plain runtime_error with the
        // same message.
        throw std::runtime_error(e.what());
    }
    t.text = t.converted;
    if (starts_with(t.text, "\xEF\xBB\xBF")) t.text.remove_prefix(3);
    t.note = std::move(note);
    return t;
}

}  // namespace

ListText decode_list_text(std::string_view bytes, const std::string& encoding) {
    if (!encoding.empty()) return converted(bytes, encoding.c_str(), "");
    if (starts_with(bytes, "\xFF\xFE")) return converted(bytes.substr(2), "UTF-16LE", "");
    if (starts_with(bytes, "\xFE\xFF")) return converted(bytes.substr(2), "UTF-16BE", "");
    ListText t;
    t.text = bytes;
    if (starts_with(t.text, "\xEF\xBB\xBF")) t.text.remove_prefix(3);
    // On this path `text` still points into the caller's bytes, so those bytes must outlive the
    // result.
    if (all_ascii(t.text) || is_utf8(t.text)) return t;
    return converted(bytes, "WINDOWS-1252", "read as Windows-1252, since it is not UTF-8 (--encoding NAME to say what it is)");
}

char separator_of(std::string_view text) {
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    // Only the first line votes, and characters between double quotes are skipped, so a quoted
    // "Smith, Ann" adds no comma. Ties fall to the comma: "Name;Town;Zip" gives ';' (2 to 0),
    // while "a\tb,c" gives ','.
    for (const char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    if (tab > comma && tab >= semicolon) return '\t';
    if (semicolon > comma) return ';';
    return ',';
}

bool is_vcard(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    // Leading blanks and line ends are skipped, and the 11-character tag is compared without
    // regard to case. The size test keeps strncasecmp inside the text.
    return start != std::string_view::npos && text.size() - start >= 11 && strncasecmp(text.data() + start, "BEGIN:VCARD", 11) == 0;
}

}  // namespace tg
