#include "shared/cp437.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace tg {

namespace {

class Converter {
public:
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

bool is_utf8(std::string_view s) {
    static const Converter cd("UTF-32LE", "UTF-8");
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char32_t out[4];
    char* in = const_cast<char*>(s.data());
    char* to = reinterpret_cast<char*>(out);
    std::size_t in_left = s.size(), out_left = sizeof out;
    return ::iconv(cd.get(), &in, &in_left, &to, &out_left) != std::size_t(-1);
}

}  // namespace

std::string utf8_to_cp437(std::string_view utf8) {
    // Plain ASCII is the same bytes in both tables.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(utf8);
    static const Converter cd("CP437", "UTF-8");
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);  // a fresh start for each text
    std::string out(utf8.size(), '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* to = out.data();
    std::size_t out_left = out.size();
    if (::iconv(cd.get(), &in, &in_left, &to, &out_left) == std::size_t(-1)) {
        const std::string character = first_character(std::string_view(in, in_left));
        if (errno == EILSEQ && is_utf8(character)) {
            throw NotInCodePage("\"" + character + "\" is not in the label's character table (code page 437)");
        }
        throw NotInCodePage("the text is not UTF-8");
    }
    out.resize(out.size() - out_left);
    return out;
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
            t[std::size_t(b)] = ok ? char32_t(u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24) : char32_t(b);
        }
        return t;
    }();
    return table[c];
}

}  // namespace tg
