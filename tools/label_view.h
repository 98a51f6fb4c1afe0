// Draws a printer byte stream as the printed paper: the dots and text the
// commands place, for the three dialects the drivers speak.
#pragma once

#include <memory>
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
};

// One line per kind of trouble met in the stream.
struct Warnings {
    std::set<std::string> kinds;
    void add(const std::string& kind) { kinds.insert(kind); }
};

// Paper that grows downward as the stream prints, up to the ceiling.
class Paper {
public:
    explicit Paper(const ViewOptions& options);
    ~Paper();
    int dpi() const { return dpi_; }
    // A rectangle in inches from the top left corner of the paper.
    void fill(double x, double y, double w, double h, Rgb colour, Warnings& warnings);
    // Text with its baseline at y; cell_width is the advance per character.
    void text(double x, double y, unsigned char c, double cell_width, double em, bool bold, Rgb colour, Warnings& warnings);
    // The picture: at least one inch, down to the lowest mark plus a margin.
    Canvas picture() const;
    Rgb at(double x, double y) const;  // the colour at a point, in inches

private:
    bool grow_to(int rows, Warnings& warnings);
    struct Fonts;
    int dpi_;
    int width_;
    int max_rows_;
    int used_rows_ = 0;
    Canvas canvas_;
    std::unique_ptr<Fonts> fonts_;
};

// Interprets the stream and draws it on paper.
void draw_stream(std::string_view stream, Dialect dialect, Paper& paper, Warnings& warnings);

}  // namespace tg
