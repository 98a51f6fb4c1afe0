/*
 * Picks which of three printer dialects a stream speaks, judges whether its ESC/P lines end in
 * bare carriage returns, and sends the stream to draw_escp, draw_pcl or draw_escs. Detection first
 * tries fixed openings through dialect_of_opening and a leading ESC S with four digits. If neither
 * matches, it searches the whole start for PCL commands, then ESC S counts, then ESC/P commands,
 * in that order. Both draw_stream overloads end with paper.finish.
 */
#include "view/label_view.h"

#include <algorithm>

#include "view/view_printers.h"

namespace tg {

namespace view {

// Two uppercase hex digits, high nibble first: 0x1B gives "1B".
std::string hex(unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[c >> 4], digits[c & 15]};
}

// Space, control bytes and bytes from 127 up come out as hex, so every byte stays visible. A space
// gives "20".
std::string printable(unsigned char c) { return c > 32 && c < 127 ? std::string(1, char(c)) : hex(c); }

}  // namespace view

using namespace view;

namespace {

// Only the first four characters are checked, so "12345" also passes.
bool four_digits(std::string_view s) {
    return s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

// How the drivers' streams begin, as the dialect table says; and a stream
// from elsewhere that begins with ESC S and its four-digit count.
std::optional<Dialect> dialect_of_prologue(std::string_view s) {
    if (const auto d = dialect_of_opening(s)) return d;
    if (s.starts_with("\033S") && four_digits(s.substr(2))) return Dialect::Escs;
    return std::nullopt;
}

// The order of the searches decides mixed streams. ESC *b is both a PCL prefix and an ESC/P "ESC
// *", and because PCL is tried first it is classed as PCL.
std::optional<Dialect> dialect_by_search(std::string_view s) {
    for (std::string_view pcl : {"\033*b", "\033*r", "\033*t", "\033(s", "\033&v", "\033&l"}) {
        if (s.find(pcl) != std::string_view::npos) return Dialect::Pcl;
    }
    // Every ESC S is tried, not just the first, since one without a four-digit count may come
    // before one with it.
    for (std::size_t at = s.find("\033S"); at != std::string_view::npos; at = s.find("\033S", at + 1)) {
        if (four_digits(s.substr(at + 2))) return Dialect::Escs;
    }
    for (std::string_view escp : {"\033@", "\033Z", "\033K", "\033L", "\033*", "\0333", "\033E", "\033W"}) {
        if (s.find(escp) != std::string_view::npos) return Dialect::Escp;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Dialect> detect_dialect(std::string_view start) {
    if (const auto by_prologue = dialect_of_prologue(start)) return by_prologue;
    return dialect_by_search(start);
}

bool needs_automatic_line_feed(std::string_view s) {
    std::size_t bare_cr = 0, lf = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ESC && i + 1 < s.size()) {
            // Skip the command, so graphics data and parameters do not count.
            const auto command = static_cast<unsigned char>(s[++i]);
            const int count = escp_parameter_bytes(command);
            // ESC Z carries a two-byte little-endian length. For bytes 0x10 0x01 that is 16 + 256
            // = 272 data bytes, skipped together with the two length bytes.
            if (command == 'Z' && i + 2 < s.size()) {
                i += 2 + std::size_t(static_cast<unsigned char>(s[i + 1]) + 256 * static_cast<unsigned char>(s[i + 2]));
            } else if (count > 0) {
                i += std::size_t(count);
            }
        } else if (c == LF) {
            ++lf;
        } else if (c == CR && (i + 1 == s.size() || s[i + 1] != '\n')) {
            ++bare_cr;
        }
    }
    // A tie gives false. For example, two bare CRs and one LF give true.
    return bare_cr > lf;
}

void draw_stream(StreamReader& in, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed) {
    switch (dialect) {
        case Dialect::Escp: draw_escp(in, paper, warnings, auto_line_feed); break;
        case Dialect::Pcl: draw_pcl(in, paper, warnings); break;
        case Dialect::Escs: draw_escs(in, paper, warnings); break;
    }
    paper.finish();
}

// Wraps an in-memory stream in a StreamReader and uses the same dispatch and finish.
void draw_stream(std::string_view stream, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed) {
    StreamReader in(stream);
    draw_stream(in, dialect, paper, warnings, auto_line_feed);
}

}  // namespace tg
