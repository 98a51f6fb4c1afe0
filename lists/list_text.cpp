#include "lists/list_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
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

// `bytes` in character set `from` as UTF-8, a megabyte at a time (a
// character cut at a step's end is finished in the next), each step let
// go once converted: a list's converted copy is the most it costs.
std::string utf8_in_steps(std::string_view bytes, const char* from, const std::function<void(std::size_t)>& let_go) {
    const iconv_t cd = ::iconv_open("UTF-8", from);
    if (cd == iconv_t(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to UTF-8");
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    constexpr std::size_t STEP = 1 << 20;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = std::min(bytes.size(), at + STEP);
        char* in = const_cast<char*>(bytes.data() + at);
        std::size_t in_left = end - at;
        while (in_left > 0) {
            char piece[1 << 16];
            char* to = piece;
            std::size_t out_left = sizeof piece;
            const bool done = ::iconv(cd, &in, &in_left, &to, &out_left) != std::size_t(-1);
            const int why = errno;
            out.append(piece, sizeof piece - out_left);
            if (done || why == E2BIG) continue;
            // A character cut by the step's end goes on in the next step;
            // at the text's end, or anywhere else, the bytes are no text.
            if (why == EINVAL && end < bytes.size() && in > bytes.data() + at) break;
            ::iconv_close(cd);
            throw std::runtime_error(std::string("the text is not ") + from);
        }
        at = std::size_t(in - bytes.data());
        if (let_go) let_go(at);
    }
    ::iconv_close(cd);
    return out;
}

ListText converted(std::string_view bytes, const char* from, std::string note, const std::function<void(std::size_t)>& let_go = {}) {
    ListText t;
    t.converted = utf8_in_steps(bytes, from, let_go);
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
    // What is converted is let go as it is, counted from the whole bytes.
    const auto after = [&](std::size_t skipped) {
        return [&let_go, skipped](std::size_t done) {
            if (let_go) let_go(skipped + done);
        };
    };
    if (!encoding.empty()) return converted(bytes, encoding.c_str(), "", let_go);
    if (bytes.starts_with("\xFF\xFE")) return converted(bytes.substr(2), "UTF-16LE", "", after(2));
    if (bytes.starts_with("\xFE\xFF")) return converted(bytes.substr(2), "UTF-16BE", "", after(2));
    if (const char* utf16 = utf16_by_its_zeros(bytes)) return converted(bytes, utf16, "", let_go);
    ListText t;
    t.text = bytes;
    if (t.text.starts_with("\xEF\xBB\xBF")) t.text.remove_prefix(3);
    if (is_vcard(t.text)) return t;
    if (utf8_throughout(bytes, std::size_t(t.text.data() - bytes.data()), let_go)) return t;
    return converted(bytes, "WINDOWS-1252", "read as Windows-1252, since it is not UTF-8 (--encoding NAME to say what it is)", let_go);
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
