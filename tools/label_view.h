// Draws a printer byte stream as the printed paper: the dots and text the
// commands place, for the three dialects the drivers speak.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/picture.h"

namespace tg {

enum class Dialect { Escp, Pcl, Escs };

std::optional<Dialect> dialect_named(std::string_view name);  // escp, pcl, escs
std::string_view dialect_name(Dialect d);
// PCL when the stream holds PCL raster or font commands; the counted
// column-graphics dialect when it holds ESC S and four digits; else ESC/P.
Dialect detect_dialect(std::string_view stream);

struct ViewOptions {
    int dpi = 240;                  // pixels per inch of the picture
    double page_width_inches = 8.5;
    double max_page_inches = 50;    // the paper is cut here
    double margin_inches = 0.25;    // white paper around what the printer can reach
};

// Whether an ESC/P printer must be set to feed a line at every carriage
// return for the stream to make sense: true when lines end with a bare CR
// more often than with a line feed (profiles a and d).
bool needs_automatic_line_feed(std::string_view stream);

// One line per kind of trouble met in the stream.
struct Warnings {
    std::set<std::string> kinds;
    void add(const std::string& kind) { kinds.insert(kind); }
};

// Paper that grows downward as the stream prints, up to the ceiling.
class Paper {
public:
    explicit Paper(const ViewOptions& options);
    int dpi() const { return dpi_; }
    // A rectangle in inches from the top left corner of the paper.
    void fill(double x, double y, double w, double h, Rgb colour, Warnings& warnings);
    // Text with its baseline at y; cell_width is the advance per character.
    void text(double x, double y, unsigned char c, double cell_width, double em, bool bold, Rgb colour, Warnings& warnings);
    // The picture: at least one inch, down to the lowest mark plus a margin.
    Canvas picture() const;
    Rgb at(double x, double y) const;  // the colour at a point, in inches

private:
    void grow_to(int rows, Warnings& warnings);
    int dpi_;
    double margin_;
    int width_;
    int max_rows_;
    int used_rows_ = 0;
    Canvas canvas_;
};

// Interprets the stream and draws it on paper. For ESC/P, a carriage return
// also feeds a line when auto_line_feed is set, as the printer's switch does.
void draw_stream(std::string_view stream, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed = false);

}  // namespace tg
