// The eight ESC/P printer profiles. A ninth printer is a ninth row.
#pragma once

#include <array>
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
    const StyleTable& styles;
    StylePlace style_place;
    LineEnd line_end;
    std::string_view trailer;  // sent after the seventh print line, before the empty lines
    int trailer_lines;         // empty lines (CR LF) that end a copy
    std::string_view epilogue;
};

namespace escp {

// Octal escapes: \033 is ESC. (Hexadecimal escapes would swallow a
// following letter A-F.)
inline constexpr auto PREFIX_A = "\033@\022\022\033W0\033T\033F"sv;
inline constexpr auto PREFIX_B = "\033\022\022\033W0\033T\033F\0333\030"sv;
inline constexpr auto PREFIX_C = "\033\022\022\033W0\033T\033F\0333\030\033x1\033r0"sv;
inline constexpr auto PREFIX_E = "\033\022\022\033W0\033T\033F\0333\024\033x1\033r0"sv;
inline constexpr auto INIT_AND_PREFIX_C = "\033@\033\022\022\033W0\033T\033F\0333\030\033x1\033r0"sv;
inline constexpr auto INIT_AND_PREFIX_E = "\033@\033\022\022\033W0\033T\033F\0333\024\033x1\033r0"sv;
inline constexpr auto MASTER_SELECT = "\033!"sv;
inline constexpr auto UNIDIRECTIONAL = "\033<"sv;
inline constexpr auto SPACING_24 = "\0333\030"sv;
inline constexpr auto SPACING_20 = "\0333\024"sv;
inline constexpr auto SPACING_12 = "\0333\014"sv;

inline constexpr StyleTable PRINT_STYLES = {""sv, "\033S0"sv, "\033E"sv, "\033W1\016"sv, ""sv, ""sv};
inline constexpr StyleTable COLOURS = {"\033r0"sv, "\033r1"sv, "\033r2"sv, "\033r3"sv, "\033r6"sv, "\033r0"sv};

using enum StylePlace;
using enum LineEnd;

inline constexpr std::array<EscpProfile, 8> PROFILES = {{
    {'a', {MASTER_SELECT, PREFIX_A, UNIDIRECTIONAL, SPACING_24}, PREFIX_A, PRINT_STYLES, WithText, CR, ""sv, 1, MASTER_SELECT},
    {'b', {PREFIX_B, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_B, COLOURS, BeforeGraphics, CRLF, ""sv, 2, ""sv},
    {'c', {INIT_AND_PREFIX_C, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_C, PRINT_STYLES, WithText, CRLF, SPACING_12, 1, ""sv},
    {'d', {PREFIX_A, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_A, PRINT_STYLES, WithText, CR, ""sv, 2, ""sv},
    {'e', {INIT_AND_PREFIX_E, UNIDIRECTIONAL, SPACING_20, ""sv}, PREFIX_E, PRINT_STYLES, WithText, CRLF, ""sv, 2, ""sv},
    {'f', {INIT_AND_PREFIX_C, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_C, PRINT_STYLES, WithText, CRLF, ""sv, 2, ""sv},
    {'g', {PREFIX_A, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_A, PRINT_STYLES, WithText, CRLF, ""sv, 2, ""sv},
    {'h', {PREFIX_B, UNIDIRECTIONAL, SPACING_24, ""sv}, PREFIX_B, PRINT_STYLES, WithText, CRLF, ""sv, 2, ""sv},
}};

}  // namespace escp

// The profile of letter 'a' to 'h'; nullptr for any other letter.
const EscpProfile* find_escp_profile(char letter);

}  // namespace tg
