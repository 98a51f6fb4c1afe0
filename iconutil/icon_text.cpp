/*
 * Converts icons to and from their two text forms and reads text files the DOS way: CR ends a
 * line, an LF right after a CR is swallowed, and Ctrl-Z ends the data. read_icon_text streams a
 * file in 4096-byte chunks and keeps only what the readers use. icon_text_lines splits that kept
 * text, and text_to_icon and ascii_to_icon fill pixels from it.
 */
#include "iconutil/icon_text.h"

#include <algorithm>

namespace tg {

namespace {

constexpr char CTRL_Z = 26;
constexpr std::size_t USED_CHARS = ICON_SIZE;
constexpr unsigned char FULL_BLOCK = 219, UPPER_HALF = 223, LOWER_HALF = 220;

}  // namespace

std::vector<std::string_view> icon_text_lines(std::string_view data, std::size_t max_lines) {
    // With no Ctrl-Z, find returns npos and substr(0, npos) keeps everything.
    data = data.substr(0, data.find(CTRL_Z));
    std::vector<std::string_view> lines;
    while (!data.empty() && lines.size() < max_lines) {
        const std::size_t cr = data.find('\r');
        lines.push_back(data.substr(0, cr));
        if (cr == std::string_view::npos) break;
        data.remove_prefix(cr + 1);
        // Only one LF after the CR is dropped; a second LF starts the next line as an ordinary
        // character.
        if (!data.empty() && data.front() == '\n') data.remove_prefix(1);
    }
    return lines;
}

IconText read_icon_text(ReadOnlyFile& file, std::size_t max_lines) {
    IconText kept;
    std::size_t lines = 0, column = 0;
    bool after_cr = false, seen_cr = false, seen_lf = false;
    char chunk[4096];
    for (std::size_t n; lines < max_lines && (n = file.read_next(chunk, sizeof chunk)) > 0;) {
        for (std::size_t i = 0; i < n && lines < max_lines; ++i) {
            const char c = chunk[i];
            if (c == CTRL_Z) {
                // Setting lines to max_lines ends both loops, so nothing after the Ctrl-Z is read.
                lines = max_lines;
                break;
            }
            // after_cr survives across chunks, so a CR at the end of one chunk still swallows an
            // LF at the start of the next.
            const bool line_end_lf = after_cr && c == '\n';
            after_cr = c == '\r';
            if (line_end_lf) continue;
            if (c == '\r') {
                // Kept as CR LF whatever followed it, so that an ordinary LF
                // kept next is not taken for part of this line end.
                kept.text += "\r\n";
                seen_cr = true;
                ++lines;
                column = 0;
                continue;
            }
            seen_lf = seen_lf || c == '\n';
            // Characters past the icon's width are counted but dropped.
            if (column++ < USED_CHARS) kept.text += c;
        }
    }
    // Set only when an LF was seen and no CR at all in what was read.
    kept.lf_without_cr = seen_lf && !seen_cr;
    return kept;
}

std::string icon_to_text(const ICON_TYPE& icon) {
    std::string text;
    for (int Y = 1; Y <= ICON_SIZE; ++Y) {
        for (int X = 1; X <= ICON_SIZE; ++X) text += icon.is_set(X, Y) ? '*' : ' ';
        text += "\r\n";
    }
    return text;
}

ICON_TYPE text_to_icon(std::string_view data) {
    ICON_TYPE icon;
    int Y = 1;
    for (std::string_view line : icon_text_lines(data, ICON_SIZE)) {
        line = line.substr(0, USED_CHARS);
        for (std::size_t i = 0; i < line.size(); ++i) icon(int(i) + 1, Y) = line[i] != ' ';
        ++Y;
    }
    return icon;
}

std::string icon_to_ascii(const ICON_TYPE& icon) {
    std::string text;
    for (int Y = 1; Y < ICON_SIZE; Y += 2) {
        for (int X = 1; X <= ICON_SIZE; ++X) {
            const bool upper = icon.is_set(X, Y), lower = icon.is_set(X, Y + 1);
            text += char(upper ? (lower ? FULL_BLOCK : UPPER_HALF) : (lower ? LOWER_HALF : ' '));
        }
        text += "\r\n";
    }
    return text;
}

ICON_TYPE ascii_to_icon(std::string_view data) {
    ICON_TYPE icon;
    int Y = 1;
    for (std::string_view line : icon_text_lines(data, ICON_SIZE / 2)) {
        line = line.substr(0, USED_CHARS);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const int X = int(i) + 1;
            icon(X, Y) = c == FULL_BLOCK || c == UPPER_HALF;
            icon(X, Y + 1) = c == FULL_BLOCK || c == LOWER_HALF;
        }
        Y += 2;
    }
    return icon;
}

}  // namespace tg
