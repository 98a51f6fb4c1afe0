// The two plain-text forms of an icon: the text icon (one character a
// pixel, "*" or blank) and the ASCII icon (one code page 437 block
// character for two pixels, one above the other).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "shared/job_records.h"

namespace tg {

// These are the label program's own files, read as DOS read them; tgicon's
// text drawings (pictures/icon_picture.cpp) take any line ends and any
// character as ink instead, as a drawing made on Linux needs.

// The lines of a text file as the icon readers see them: a line ends at CR
// (an LF right after it belongs to the line end; a bare LF is an ordinary
// character), the text ends at the end of the data or at the first Ctrl-Z,
// and a last line without CR counts. At most `max_lines` lines.
std::vector<std::string_view> icon_text_lines(std::string_view data, std::size_t max_lines);

// Reads from `file` only as much as the icon readers can use: the first
// `max_lines` lines, each cut to the icon's width, up to the first Ctrl-Z.
// Memory stays the same however long the file is.
struct IconText {
    std::string text;            // the lines kept, each ending in CR LF
    bool lf_without_cr = false;  // LF line ends, which read as one line
};
IconText read_icon_text(ReadOnlyFile& file, std::size_t max_lines);

std::string icon_to_text(const ICON_TYPE& icon);     // 50 lines of 50, CR LF after each
ICON_TYPE text_to_icon(std::string_view data);        // any non-blank is a set pixel
std::string icon_to_ascii(const ICON_TYPE& icon);    // 25 lines of 50, CR LF after each
ICON_TYPE ascii_to_icon(std::string_view data);       // 219, 223, 220, blank; others clear

}  // namespace tg
