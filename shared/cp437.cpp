/*
 * Converts between UTF-8 and code page 437 with iconv. Each direction is a Converter made once in
 * a function-local static and reused, and convert() runs text through it into a growing string.
 * utf8_to_cp437 and utf8_to_cp437_nearest share to_cp437, which skips iconv for plain ASCII and
 * turns a failure into NotInCodePage naming the first character that did not fit. The nearest
 * variant switches the thread to a UTF-8 locale for the call, so that transliteration has tables
 * to use. cp437_char answers from a 256-entry table built on its first call.
 */
#include "shared/cp437.h"

#include <iconv.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tg {

namespace {

class Converter {
public:
    // iconv_open reports failure as iconv_t(-1). An unknown character set therefore throws
    // std::runtime_error here, so every Converter holds a usable descriptor.
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
        if (cd_ == iconv_t(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    }
    ~Converter() { ::iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// The character at the start of `s`, as the UTF-8 bytes it is made of.
std::string first_character(std::string_view s) {
    std::size_t n = 1;
    while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return std::string(s.substr(0, n));
}

}  // namespace

bool is_utf8(std::string_view s) {
    static const Converter cd("UTF-32LE", "UTF-8");
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char32_t out[1024];
    char* in = const_cast<char*>(s.data());
    std::size_t in_left = s.size();
    while (in_left > 0) {
        char* to = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        // E2BIG only means the 4096-byte output buffer filled, so the loop resets `to` and keeps
        // going. An invalid sequence, or one cut off at the end, returns false.
        if (::iconv(cd.get(), &in, &in_left, &to, &out_left) == std::size_t(-1) && errno != E2BIG) return false;
    }
    return true;
}

namespace {

// Converts all of `text` through `cd`; false at bytes it cannot convert,
// with `stopped` where they begin.
bool convert(iconv_t cd, std::string_view text, std::string& out, std::string_view& stopped) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // a fresh start for each text
    // Twice the input plus 16 bytes fits most outputs in one pass. On E2BIG the buffer doubles and
    // conversion resumes at `done`: 10 input bytes start with 36 bytes of room, then 72.
    out.assign(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size(), done = 0;
    for (;;) {
        char* to = out.data() + done;
        std::size_t out_left = out.size() - done;
        const std::size_t rc = ::iconv(cd, &in, &in_left, &to, &out_left);
        done = out.size() - out_left;
        if (rc != std::size_t(-1)) break;
        if (errno != E2BIG) {
            stopped = std::string_view(in, in_left);
            return false;
        }
        out.resize(out.size() * 2);
    }
    out.resize(done);
    return true;
}

std::string to_cp437(std::string_view utf8, const Converter& cd) {
    // Plain ASCII is the same bytes in both tables.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(utf8);
    std::string out;
    std::string_view stopped;
    if (!convert(cd.get(), utf8, out, stopped)) {
        const std::string character = first_character(stopped);
        // errno still holds iconv's error at this point. Only an invalid sequence whose first
        // character is itself valid UTF-8 counts as a character missing from the table; a
        // truncated or malformed sequence is reported as text that is not UTF-8.
        if (errno == EILSEQ && is_utf8(character)) {
            throw NotInCodePage("\"" + character + "\" is not in the label's character table (code page 437)");
        }
        throw NotInCodePage("the text is not UTF-8");
    }
    return out;
}

}  // namespace

std::string utf8_to_cp437_nearest(std::string_view utf8) {
    static const Converter cd("CP437//TRANSLIT", "UTF-8");
    // The C library finds the nearest letters in the tables of a UTF-8
    // locale; the C locale has none.
    static const locale_t utf8_locale = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
    }();
    // uselocale changes only this thread's locale and returns the one that was in effect, which
    // Restore puts back when the function returns or throws. Without either UTF-8 locale, the call
    // runs under the current locale.
    const locale_t before = utf8_locale ? ::uselocale(utf8_locale) : locale_t(0);
    struct Restore {
        locale_t l;
        ~Restore() {
            if (l) ::uselocale(l);
        }
    } restore{before};
    return to_cp437(utf8, cd);
}

std::string to_utf8(std::string_view text, const char* from) {
    const Converter cd("UTF-8", from);
    std::string out;
    std::string_view stopped;
    // The Converter is made on each call, since `from` can differ from call to call.
    if (!convert(cd.get(), text, out, stopped)) throw NotInCodePage(std::string("the text is not ") + from);
    return out;
}

std::string utf8_to_cp437(std::string_view utf8) {
    static const Converter cd("CP437", "UTF-8");
    return to_cp437(utf8, cd);
}

char32_t cp437_char(unsigned char c) {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        const Converter cd("UTF-32LE", "CP437");
        for (int b = 0; b < 256; ++b) {
            char byte = char(b);
            unsigned char u[4] = {};
            char* in = &byte;
            char* to = reinterpret_cast<char*>(u);
            std::size_t in_left = 1, out_left = 4;
            const bool ok = ::iconv(cd.get(), &in, &in_left, &to, &out_left) != std::size_t(-1) && out_left == 0;
            // The four UTF-32LE bytes are put together low byte first. A byte that iconv cannot
            // convert, or that does not give exactly one character, maps to its own value.
            t[std::size_t(b)] = ok ? char32_t(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24) : char32_t(b);
        }
        return t;
    }();
    return table[c];
}

}  // namespace tg
