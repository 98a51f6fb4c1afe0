// The eight ESC/P printer profiles. A ninth printer is a ninth row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "drivers/renderer.h"

namespace tg {

using namespace std::literals;

enum class StylePlace { BeforeGraphics, WithText };
enum class LineEnd { CR, CRLF };

struct EscpProfile {
    char letter;
    std::array<std::string_view, 4> start;  // one PRINT_STRING each; empty ones are not sent
    std::string_view line_prefix;
    const StyleTable* styles;
    StylePlace style_place;
    LineEnd line_end;
    std::string_view trailer;  // sent after the seventh print line, before the empty lines
    int trailer_lines;         // empty lines (CR LF) that end a copy
    std::string_view epilogue;
};

namespace escp {

// Printer commands, written with octal escapes: \033 is ESC. (Hexadecimal
// escapes would swallow a following letter A-F.)
inline constexpr char RESET[] = "\033@";                 // ESC @: initialise, discarding the line buffer
inline constexpr char ESC_DC2[] = "\033\022";            // ESC DC2: sent before DC2 by these profiles; condensed off, or nothing
inline constexpr char CANCEL_CONDENSED[] = "\022";       // DC2
inline constexpr char DOUBLE_WIDTH_OFF[] = "\033W0";     // ESC W 0
inline constexpr char SCRIPT_OFF[] = "\033T";            // ESC T: superscript and subscript off
inline constexpr char EMPHASIZED_OFF[] = "\033F";        // ESC F
inline constexpr char SPACING_24[] = "\0333\030";        // ESC 3 24: lines 24/216 inch apart, the height of 8 pins
inline constexpr char SPACING_20[] = "\0333\024";        // ESC 3 20
inline constexpr char SPACING_12[] = "\0333\014";        // ESC 3 12
inline constexpr char LETTER_QUALITY[] = "\033x1";       // ESC x 1
inline constexpr char COLOUR_BLACK[] = "\033r0";         // ESC r 0
inline constexpr char UNIDIRECTIONAL[] = "\033<";        // ESC <: one line printed left to right
// ESC ! (master select) takes one parameter byte. Profile a sends the two
// bytes alone, as its printers were sent them: the printer takes the ESC
// that begins the next string as the parameter, and the "@" after it lands
// in the line buffer, which that string's own ESC @ then clears.
inline constexpr char MASTER_SELECT[] = "\033!";

// The commands of a string, one after the other, fixed at compile time.
template <std::size_t... N>
struct Joined {
    std::array<char, (N + ... + 0) - sizeof...(N)> bytes{};
    constexpr explicit Joined(const char (&... parts)[N]) {
        std::size_t at = 0;
        ((append(parts, N - 1, at)), ...);
    }
    constexpr void append(const char* part, std::size_t n, std::size_t& at) {
        for (std::size_t i = 0; i < n; ++i) bytes[at++] = part[i];
    }
    constexpr std::string_view view() const { return {bytes.data(), bytes.size()}; }
};

// Resets each line's print style: condensed, double width, scripts and emphasis off.
inline constexpr Joined PLAIN_A(RESET, CANCEL_CONDENSED, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF);
inline constexpr Joined PLAIN_B(ESC_DC2, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF, SPACING_24);
inline constexpr Joined PLAIN_C(ESC_DC2, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF, SPACING_24,
                                LETTER_QUALITY, COLOUR_BLACK);
inline constexpr Joined PLAIN_E(ESC_DC2, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF, SPACING_20,
                                LETTER_QUALITY, COLOUR_BLACK);
inline constexpr Joined RESET_PLAIN_C(RESET, ESC_DC2, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF, SPACING_24,
                                      LETTER_QUALITY, COLOUR_BLACK);
inline constexpr Joined RESET_PLAIN_E(RESET, ESC_DC2, CANCEL_CONDENSED, DOUBLE_WIDTH_OFF, SCRIPT_OFF, EMPHASIZED_OFF, SPACING_20,
                                      LETTER_QUALITY, COLOUR_BLACK);

// FONT 0 to 4, and every other value: plain, superscript, emphasized,
// double width (ESC W 1 and SO), plain.
inline constexpr StyleTable PRINT_STYLES = {""sv, "\033S0"sv, "\033E"sv, "\033W1\016"sv, ""sv, ""sv};
// The ribbon colours black, magenta, cyan, violet, green; black for the rest.
inline constexpr StyleTable COLOURS = {"\033r0"sv, "\033r1"sv, "\033r2"sv, "\033r3"sv, "\033r6"sv, "\033r0"sv};

using enum StylePlace;
using enum LineEnd;

inline constexpr std::array<EscpProfile, 8> PROFILES = {{
    {.letter = 'a', .start = {MASTER_SELECT, PLAIN_A.view(), UNIDIRECTIONAL, SPACING_24}, .line_prefix = PLAIN_A.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CR, .trailer = ""sv, .trailer_lines = 1, .epilogue = MASTER_SELECT},
    {.letter = 'b', .start = {PLAIN_B.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_B.view(),
     .styles = &COLOURS, .style_place = BeforeGraphics, .line_end = CRLF, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
    {.letter = 'c', .start = {RESET_PLAIN_C.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_C.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CRLF, .trailer = SPACING_12, .trailer_lines = 1, .epilogue = ""sv},
    {.letter = 'd', .start = {PLAIN_A.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_A.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CR, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
    {.letter = 'e', .start = {RESET_PLAIN_E.view(), UNIDIRECTIONAL, SPACING_20, ""sv}, .line_prefix = PLAIN_E.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CRLF, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
    {.letter = 'f', .start = {RESET_PLAIN_C.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_C.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CRLF, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
    {.letter = 'g', .start = {PLAIN_A.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_A.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CRLF, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
    {.letter = 'h', .start = {PLAIN_B.view(), UNIDIRECTIONAL, SPACING_24, ""sv}, .line_prefix = PLAIN_B.view(),
     .styles = &PRINT_STYLES, .style_place = WithText, .line_end = CRLF, .trailer = ""sv, .trailer_lines = 2, .epilogue = ""sv},
}};

}  // namespace escp

// The profile of letter 'a' to 'h'; nullptr for any other letter.
const EscpProfile* find_escp_profile(char letter);

}  // namespace tg
