// Code page 437, the character table of the label program and of the
// printers in their default setting, against the UTF-8 of a Linux terminal.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tg {

// A character that code page 437 lacks, or bytes that are not UTF-8.
struct NotInCodePage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The UTF-8 text in code page 437, one byte a character. Throws
// NotInCodePage naming the first character it cannot store.
std::string utf8_to_cp437(std::string_view utf8);

// The same, with the nearest letters for characters the table lacks
// (ã a, Ł L, € EUR), as the C library's transliteration knows them.
std::string utf8_to_cp437_nearest(std::string_view utf8);

// `text` in character set `from` (any name iconv knows), as UTF-8. Throws
// NotInCodePage when it is not text of that set, std::runtime_error when
// the set is unknown.
std::string to_utf8(std::string_view text, const char* from);

// Whether `text` is UTF-8 throughout.
bool is_utf8(std::string_view text);

// The Unicode character that code page 437 byte `c` stands for.
char32_t cp437_char(unsigned char c);

}  // namespace tg
