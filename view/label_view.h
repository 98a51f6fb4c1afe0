// Draws a printer byte stream as the printed paper: the dots and text the
// commands place, for the three dialects the drivers speak.
#pragma once

#include <optional>
#include <string_view>

#include "drivers/dialect.h"
#include "view/view_paper.h"
#include "view/view_stream.h"

namespace tg {

// The dialect of a stream that begins with `start`. Every driver's stream
// begins with a fixed prologue, which decides; a stream that begins
// otherwise is searched for commands of each dialect. None when it holds no
// command of any.
std::optional<Dialect> detect_dialect(std::string_view start);

// Whether an ESC/P printer must be set to feed a line at every carriage
// return for the stream to make sense: true when the lines of `start` end
// with a bare CR more often than with a line feed (profiles a and d).
bool needs_automatic_line_feed(std::string_view start);

// Interprets the stream and draws it on paper, then hands over the last
// page. For ESC/P, a carriage return also feeds a line when auto_line_feed
// is set, as the printer's switch does. Throws PaperLimit or InputLimit.
void draw_stream(StreamReader& in, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed = false);
void draw_stream(std::string_view stream, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed = false);

}  // namespace tg
