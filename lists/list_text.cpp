#include "lists/list_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "shared/cp437.h"

namespace tg {

namespace {

// Eight bytes a time: lists run to many megabytes.
bool all_ascii(std::string_view s) {
    std::uint64_t high = 0;
    std::size_t at = 0;
    for (; at + 8 <= s.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + at, sizeof word);
        high |= word;
    }
    for (; at < s.size(); ++at) high |= static_cast<unsigned char>(s[at]);
    return (high & 0x8080808080808080u) == 0;
}

ListText converted(std::string_view bytes, const char* from, std::string note) {
    ListText t;
    try {
        t.converted = to_utf8(bytes, from);
    } catch (const NotInCodePage& e) {
        throw std::runtime_error(e.what());
    }
    t.text = t.converted;
    if (t.text.starts_with("\xEF\xBB\xBF")) t.text.remove_prefix(3);
    t.note = std::move(note);
    return t;
}

// Checked a megabyte at a time, never cutting a character, so that what is
// checked can be let go.
bool utf8_throughout(std::string_view bytes, std::size_t from, const std::function<void(std::size_t)>& let_go) {
    constexpr std::size_t STEP = 1 << 20;
    for (std::size_t at = from; at < bytes.size();) {
        std::size_t end = std::min(bytes.size(), at + STEP);
        while (end < bytes.size() && end > at + 4 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        const std::string_view chunk = bytes.substr(at, end - at);
        if (!all_ascii(chunk) && !is_utf8(chunk)) return false;
        at = end;
        if (let_go) let_go(at);
    }
    return true;
}

// UTF-16 without a byte-order mark, as Apple's Address Book writes it:
// text of Latin letters has a zero byte in every other place. The zeros'
// side says the byte order; NUL bytes are found in no text file else.
const char* utf16_by_its_zeros(std::string_view bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size() & ~std::size_t(1), 256);
    if (n < 4) return nullptr;
    std::size_t even = 0, odd = 0;
    for (std::size_t i = 0; i < n; i += 2) even += bytes[i] == 0, odd += bytes[i + 1] == 0;
    if (odd * 4 >= n && even == 0) return "UTF-16LE";
    if (even * 4 >= n && odd == 0) return "UTF-16BE";
    return nullptr;
}

}  // namespace

ListText decode_list_text(std::string_view bytes, const std::string& encoding, const std::function<void(std::size_t)>& let_go) {
    if (!encoding.empty()) return converted(bytes, encoding.c_str(), "");
    if (bytes.starts_with("\xFF\xFE")) return converted(bytes.substr(2), "UTF-16LE", "");
    if (bytes.starts_with("\xFE\xFF")) return converted(bytes.substr(2), "UTF-16BE", "");
    if (const char* utf16 = utf16_by_its_zeros(bytes)) return converted(bytes, utf16, "");
    ListText t;
    t.text = bytes;
    if (t.text.starts_with("\xEF\xBB\xBF")) t.text.remove_prefix(3);
    if (is_vcard(t.text)) return t;
    if (utf8_throughout(bytes, std::size_t(t.text.data() - bytes.data()), let_go)) return t;
    return converted(bytes, "WINDOWS-1252", "read as Windows-1252, since it is not UTF-8 (--encoding NAME to say what it is)");
}

char separator_of(std::string_view text) {
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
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
    return start != std::string_view::npos && text.size() - start >= 11 && strncasecmp(text.data() + start, "BEGIN:VCARD", 11) == 0;
}

}  // namespace tg
