// A PCL printer: raster graphics rows and text in the font the commands
// choose.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "view/view_printers.h"

namespace tg::view {

namespace {

// The colour comes from ESC & v n S; 7 is white, and any number outside 1 to 7 is black.
Rgb pcl_colour(long n) {
    switch (n) {
        case 1: return {220, 0, 0};
        case 2: return {0, 150, 0};
        case 3: return {230, 200, 0};
        case 4: return {0, 60, 220};
        case 5: return {200, 0, 140};
        case 6: return {0, 170, 210};
        case 7: return WHITE;
        default: return BLACK;
    }
}

// Text and raster dots reach the paper at once. x_ and y_ are the cursor in inches, with text
// drawn with its baseline at y_.
class PclPrinter {
public:
    PclPrinter(Paper& paper, Warnings& warnings) : paper_(paper), warnings_(warnings) {}

    void run(StreamReader& in) {
        for (unsigned char c; in.next(c);) {
            // LF moves down one line at lpi_ lines per inch without returning x_.
            if (c == ESC) command(in);
            else if (c == CR) x_ = 0;
            else if (c == LF) feed(1.0 / lpi_);
            else if (is_text(c)) text(c);
            else if (c != 0) warnings_.add("control byte " + hex(c) + " ignored");
        }
    }

private:
    void feed(double by) {
        y_ += by;
        paper_.head_at(y_);
    }

    void text(unsigned char c) {
        const double w = 1.0 / pitch_;
        // height_ is in points, so 12 points gives 12/72 = 1/6 inch. A weight of 3 or more prints
        // bold.
        paper_.text(x_, y_, c, w, height_ / 72.0, weight_ >= 3, pcl_colour(colour_));
        x_ += w;
    }

    // ESC, a parameterized character, a group character, then values each
    // followed by a parameter character: lower case goes on, upper case ends.
    void command(StreamReader& in) {
        unsigned char c;
        if (!in.next(c, warnings_, "after ESC")) return;
        // A byte outside this range ends a two-byte escape, which is either accepted without
        // effect or warned about.
        if (c < 0x21 || c > 0x2F) {
            if (c != 'E' && c != '9' && c != '=' && c != 'Y' && c != 'Z') warnings_.add("unknown command ESC " + printable(c) + " ignored");
            return;
        }
        unsigned char group;
        if (!in.next(group, warnings_, "inside a PCL command")) return;
        // One escape can carry several settings of the same kind. ESC ( s 3 b 12 V sets a weight
        // of 3 and then a height of 12.
        for (;;) {
            const double value = number(in);
            unsigned char p;
            if (!in.next(p, warnings_, "inside a PCL command")) return;
            // A lower-case parameter character means more follow; subtracting 0x20 gives its
            // upper-case form.
            const bool more = p >= 0x60 && p <= 0x7E;
            const unsigned char final = more ? static_cast<unsigned char>(p - 0x20) : p;
            if (final < 0x40 || final > 0x5E) {
                warnings_.add("malformed PCL command ESC " + printable(c) + printable(group));
                return;
            }
            apply(c, group, final, value, in);
            if (!more) return;
        }
    }

    double number(StreamReader& in) {
        std::string digits;
        // At most 24 characters of digits, signs and points are taken. atof parses their longest
        // valid prefix, and no digits at all mean 0.
        for (unsigned char d; digits.size() < 24 && in.peek(d) && (std::isdigit(d) || d == '+' || d == '-' || d == '.');) {
            in.next(d);
            digits += char(d);
        }
        const double value = digits.empty() ? 0 : std::atof(digits.c_str());
        // The clamp keeps the conversion to long in apply() in range even where long has 32 bits.
        return std::isfinite(value) ? std::clamp(value, -1e9, 1e9) : 0;
    }

    void apply(unsigned char c, unsigned char group, unsigned char final, double value, StreamReader& in) {
        const long v = long(value);
        // The byte count is consumed in every group, so data after any W is never read as text.
        if (final == 'W') {  // data follows: raster rows and downloads alike
            const std::uint64_t n = value > 0 ? std::uint64_t(v) : 0;
            const bool raster = c == '*' && group == 'b';
            // A raster row without ESC * r A starts at the left edge.
            if (raster && !raster_) start_raster(0);
            // byte_at counts bytes already handed over, so a row split across buffer refills
            // continues at the right dot.
            std::uint64_t byte_at = 0;
            in.take(n, warnings_, "data count", [&](std::string_view data) {
                if (raster) raster_bytes(data, byte_at);
                byte_at += data.size();
            });
            // A row moves the cursor down one dot even when the stream ended inside it.
            if (raster) next_raster_row();
            return;
        }
        if (c == '*' && group == 't' && final == 'R') resolution_ = std::clamp(v, 1L, 2400L);
        else if (c == '*' && group == 'r' && final == 'A') start_raster(v);
        else if (c == '*' && group == 'r' && (final == 'B' || final == 'C')) raster_ = false;
        else if (c == '(' && group == 's' && final == 'V') height_ = std::clamp(value, 1.0, 200.0);
        else if (c == '(' && group == 's' && final == 'B') weight_ = v;
        else if (c == '(' && group == 's' && final == 'H') pitch_ = std::clamp(value, 0.5, 100.0);
        else if (c == '&' && group == 'v' && final == 'S') colour_ = v;
        else if (c == '&' && group == 'l' && final == 'D') lpi_ = std::clamp(value, 0.5, 100.0);
    }

    // ESC * r 1 A starts rows at the cursor's x; any other value starts them at the left edge.
    void start_raster(long at_cursor) {
        raster_ = true;
        left_ = at_cursor == 1 ? x_ : 0;
    }

    // Bytes of one raster row at the cursor, the first of them byte `first` of the row.
    void raster_bytes(std::string_view data, std::uint64_t first) {
        // At 75 dpi a dot is 1/75 inch. Bit 0x80 of the row's third byte falls at left_ + 16/75
        // inch.
        const double dot = 1.0 / double(resolution_);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            for (int k = 0; k < 8; ++k) {
                if (byte & (0x80 >> k)) paper_.fill(left_ + double((first + i) * 8 + std::uint64_t(k)) * dot, y_, dot, dot, BLACK);
            }
        }
    }

    // After a raster row the cursor stands at the left raster margin of the next row.
    void next_raster_row() {
        // The next row starts at left_, one dot lower.
        x_ = left_;
        feed(1.0 / double(resolution_));
    }

    Paper& paper_;
    Warnings& warnings_;
    double x_ = 0, y_ = 0, left_ = 0;
    // The defaults are a raster resolution of 75 dpi, 6 lines per inch, 10 characters per inch and
    // 12-point text.
    long resolution_ = 75;
    bool raster_ = false;
    double lpi_ = 6, pitch_ = 10, height_ = 12;
    long weight_ = 0, colour_ = 0;
};

}  // namespace

void draw_pcl(StreamReader& in, Paper& paper, Warnings& warnings) { PclPrinter(paper, warnings).run(in); }

}  // namespace tg::view
