#include "lists/list_text.h"

#include <iconv.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "shared/cp437.h"

namespace tg {

namespace {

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

// Whether every byte is defined in `set`, checked a megabyte at a time,
// each step let go once checked.
bool defined_throughout(std::string_view bytes, const ByteCharset& set, const std::function<void(std::size_t)>& let_go) {
    constexpr std::size_t STEP = 1 << 20;
    for (std::size_t at = 0; at < bytes.size(); at += STEP) {
        if (set.first_undefined(bytes.substr(at, STEP)) != std::string_view::npos) return false;
        if (let_go) let_go(std::min(bytes.size(), at + STEP));
    }
    return true;
}

// `bytes` in character set `from`: converted whole, or, when `streamed`
// and the set has one byte a character, left where they stand. One object
// is returned, so that the text's view of its own converted copy holds.
ListText converted(std::string_view bytes, const char* from, std::string note, bool streamed, const std::function<void(std::size_t)>& let_go = {}) {
    ListText t;
    if (streamed) t.charset = ByteCharset::named(from);
    if (t.charset) {
        if (!defined_throughout(bytes, *t.charset, let_go)) throw std::runtime_error(std::string("the text is not ") + from);
        t.text = bytes;
    } else {
        t.converted = utf8_in_steps(bytes, from, let_go);
        t.text = t.converted;
        if (t.text.starts_with("\xEF\xBB\xBF")) t.text.remove_prefix(3);
    }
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
        if (!valid_utf8(bytes.substr(at, end - at))) return false;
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

ListText& ListText::operator=(ListText&& other) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(other.text.data()), own = reinterpret_cast<std::uintptr_t>(other.converted.data());
    const bool in_own = !other.converted.empty() && at >= own && at <= own + other.converted.size();
    const std::size_t offset = in_own ? std::size_t(at - own) : 0, size = other.text.size();
    converted = std::move(other.converted);
    text = in_own ? std::string_view(converted).substr(offset, size) : other.text;
    note = std::move(other.note);
    charset = std::move(other.charset);
    return *this;
}

namespace {

ListText list_text(std::string_view bytes, const std::string& encoding, bool streamed, const std::function<void(std::size_t)>& let_go) {
    // What is converted is let go as it is, counted from the whole bytes.
    const auto after = [&](std::size_t skipped) {
        return [&let_go, skipped](std::size_t done) {
            if (let_go) let_go(skipped + done);
        };
    };
    if (!encoding.empty()) return converted(bytes, encoding.c_str(), "", streamed, let_go);
    if (bytes.starts_with("\xFF\xFE")) return converted(bytes.substr(2), "UTF-16LE", "", streamed, after(2));
    if (bytes.starts_with("\xFE\xFF")) return converted(bytes.substr(2), "UTF-16BE", "", streamed, after(2));
    if (const char* utf16 = utf16_by_its_zeros(bytes)) return converted(bytes, utf16, "", streamed, let_go);
    ListText t;
    t.text = bytes;
    if (t.text.starts_with("\xEF\xBB\xBF")) t.text.remove_prefix(3);
    if (is_vcard(t.text)) return t;
    if (utf8_throughout(bytes, std::size_t(t.text.data() - bytes.data()), let_go)) return t;
    return converted(bytes, "WINDOWS-1252", "read as Windows-1252, since it is not UTF-8 (--encoding NAME to say what it is)", streamed, let_go);
}

}  // namespace

ListText decode_list_text(std::string_view bytes, const std::string& encoding, const std::function<void(std::size_t)>& let_go) {
    return list_text(bytes, encoding, false, let_go);
}

ListText read_list_text(std::string_view bytes, const std::string& encoding, const std::function<void(std::size_t)>& let_go) {
    return list_text(bytes, encoding, true, let_go);
}

// ------------------------------------------------ one byte a character

std::shared_ptr<const ByteCharset> ByteCharset::named(const std::string& name) {
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1)) throw std::runtime_error("no conversion from " + name + " to UTF-8");
    std::shared_ptr<ByteCharset> set(new ByteCharset);
    bool fits = true;
    for (int b = 0; b < 256 && fits; ++b) {
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = char(b), out[8];
        char *in = &byte, *to = out;
        std::size_t in_left = 1, out_left = sizeof out;
        const bool done = ::iconv(cd, &in, &in_left, &to, &out_left) != std::size_t(-1);
        const int why = errno;
        const std::size_t made = sizeof out - out_left;
        if (!done && why == EILSEQ && b >= 0x80) {
            // Undefined: read as U+FFFD, which no label prints, should
            // unchecked bytes reach the reader.
            std::memcpy(set->utf8_[std::size_t(b - 0x80)].data(), "\xEF\xBF\xBD", 3);
            set->undefined_[std::size_t(b)] = true;
            continue;
        }
        // One character for each byte, given at once: not a byte held back,
        // nor cut short, nor two characters.
        const auto lead = static_cast<unsigned char>(out[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        fits = done && in_left == 0 && made == length && (b >= 0x80 || (made == 1 && out[0] == byte));
        if (fits && b >= 0x80) {
            std::memcpy(set->utf8_[std::size_t(b - 0x80)].data(), out, made);
            set->size_[std::size_t(b - 0x80)] = std::uint8_t(made);
        }
    }
    ::iconv_close(cd);
    return fits ? set : nullptr;
}

void ByteCharset::append_utf8(std::string_view bytes, std::string& out) const {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t run = at;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
        out.append(bytes.data() + at, run - at);
        if (run == bytes.size()) break;
        const std::size_t high = static_cast<unsigned char>(bytes[run]) - 0x80u;
        out.append(utf8_[high].data(), size_[high] == 0 ? 3 : size_[high]);
        at = run + 1;
    }
}

std::size_t ByteCharset::first_undefined(std::string_view bytes) const {
    // Looked up 64 bytes a time without a branch, then the byte found.
    constexpr std::size_t BLOCK = 64;
    for (std::size_t at = 0; at < bytes.size(); at += BLOCK) {
        const std::size_t end = std::min(bytes.size(), at + BLOCK);
        bool any = false;
        for (std::size_t i = at; i < end; ++i) any |= undefined_[static_cast<unsigned char>(bytes[i])];
        if (!any) continue;
        for (std::size_t i = at; i < end; ++i) {
            if (undefined_[static_cast<unsigned char>(bytes[i])]) return i;
        }
    }
    return std::string_view::npos;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF)
// is what the C library reads too; anything else it is asked about, as its
// reading of the rest is the rule.
bool valid_utf8(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto follows = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
    for (std::size_t at = 0; at < s.size();) {
        // ASCII eight bytes a time, sixty-four where the processor tests
        // sixteen at once (SSE2): lists run to many megabytes.
#ifdef __SSE2__
        for (; at + 64 <= s.size(); at += 64) {
            const auto* block = reinterpret_cast<const __m128i*>(s.data() + at);
            const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                             _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            if (_mm_movemask_epi8(any) != 0) break;
        }
#endif
        std::uint64_t word = 0;
        while (at + 8 <= s.size() && (std::memcpy(&word, s.data() + at, sizeof word), (word & 0x8080808080808080u) == 0)) at += 8;
        if (at == s.size()) break;
        const unsigned c = byte(at);
        if (c < 0x80) {
            ++at;
        } else if (c >= 0xC2 && c <= 0xDF && follows(at + 1)) {
            at += 2;
        } else if (c >= 0xE0 && c <= 0xEF && follows(at + 1) && follows(at + 2) && !(c == 0xE0 && byte(at + 1) < 0xA0) &&
                   !(c == 0xED && byte(at + 1) >= 0xA0)) {
            at += 3;
        } else if (c >= 0xF0 && c <= 0xF4 && follows(at + 1) && follows(at + 2) && follows(at + 3) && !(c == 0xF0 && byte(at + 1) < 0x90) &&
                   !(c == 0xF4 && byte(at + 1) >= 0x90)) {
            at += 4;
        } else {
            return is_utf8(s.substr(at));
        }
    }
    return true;
}

std::size_t line_end(std::string_view s, std::size_t at) {
    // A byte equals c where the word XOR c has a zero byte; the lowest such
    // byte is found exactly, as a borrow only runs upwards.
    constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080, CR = ONES * '\r', LF = ONES * '\n';
    const auto zero_bytes = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    for (; std::endian::native == std::endian::little && at + 8 <= s.size(); at += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + at, sizeof w);
        const std::uint64_t found = zero_bytes(w ^ CR) | zero_bytes(w ^ LF);
        if (found != 0) return at + std::size_t(std::countr_zero(found) / 8);
    }
    while (at < s.size() && s[at] != '\r' && s[at] != '\n') ++at;
    return at;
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
