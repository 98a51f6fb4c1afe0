// An ESC/P dot-matrix printer: it keeps a line in its buffer until CR or LF
// prints it; ESC @ throws the buffer away.
#include <algorithm>
#include <vector>

#include "view/view_printers.h"

namespace tg::view {

// Each count is the number of bytes that command() reads after the command byte before acting on
// it. For ESC Z the count is only the two length bytes; graphics() then reads the columns they
// announce. A -1 makes command() warn and consume only the command byte.
int escp_parameter_bytes(unsigned char command) {
    switch (command) {
        case '@': case '<': case '>': case DC2: case 'E': case 'F': case 'T': return 0;
        case 'W': case 'S': case '3': case 'A': case 'x': case 'k': case 'U': case 'l': case 'Q': case 'r': case '!': return 1;
        case 'Z': return 2;
        default: return -1;
    }
}

namespace {

// A parameter byte that may be sent as a number or as its digit.
int flag_value(unsigned char n) { return n >= '0' && n <= '9' ? n - '0' : n; }

// The number comes from ESC r after flag_value(), so 1 and '1' both give magenta; any value
// outside 1 to 6 prints black.
Rgb escp_colour(int n) {
    switch (n) {
        case 1: return {200, 0, 140};   // magenta
        case 2: return {0, 160, 210};   // cyan
        case 3: return {110, 40, 170};  // violet
        case 4: return {230, 200, 0};   // yellow
        case 5: return {240, 130, 0};   // orange
        case 6: return {0, 150, 60};    // green
        default: return BLACK;
    }
}

// Characters and graphics dots become Marks in pending_ and reach the paper only when the line is
// printed: by CR, by LF, at the end of run(), or at the size limit in keep(). An ESC @ before that
// drops them unprinted. Positions are in inches from the top left of the paper.
class EscpPrinter {
public:
    EscpPrinter(Paper& paper, Warnings& warnings, bool auto_line_feed)
        : paper_(paper), warnings_(warnings), auto_line_feed_(auto_line_feed) {
        reset();
    }

    void run(StreamReader& in) {
        for (unsigned char c; in.next(c);) {
            if (c == ESC) command(in);
            else control_or_text(c);
        }
        // Without this, marks after the last CR or LF would never be drawn.
        print_line();
    }

private:
    // With glyph set, this is a character: y is its baseline, w its cell width, c the byte, em its
    // size. Otherwise it is a w by h rectangle, and c and em are 0.
    struct Mark {
        bool glyph;
        double x, y, w, h;
        unsigned char c;
        double em;
        bool bold;
        Rgb colour;
    };

    // y_ is left alone, so the paper position survives the reset while the current line and the
    // character settings are discarded.
    void reset() {
        pending_.clear();
        x_ = 0;
        spacing_ = 1.0 / 6;
        elite_ = condensed_ = double_ = line_double_ = bold_ = false;
        script_ = 0;
        colour_ = BLACK;
    }

    // Marks are drawn in arrival order, so a later mark covers an earlier one where they overlap.
    void print_line() {
        for (const Mark& m : pending_) {
            if (m.glyph) paper_.text(m.x, m.y, m.c, m.w, m.em, m.bold, m.colour);
            else paper_.fill(m.x, m.y, m.w, m.h, m.colour);
        }
        pending_.clear();
    }

    void keep(const Mark& m) {
        // This bounds memory for a stream that never ends its line. Marks printed here can no
        // longer be discarded by ESC @.
        if (pending_.size() > 200000) print_line();  // a line without end: print as we go
        pending_.push_back(m);
    }

    // head_at() lets the paper make the rows above final. It throws PaperLimit past the last
    // allowed page, which ends run().
    void feed(double by) {
        y_ += by;
        paper_.head_at(y_);
    }

    // Cell width in inches. Pica is 1/10 = 0.1. Condensed pica is 1/17.14 ≈ 0.058. Elite condensed
    // double is 2/20 = 0.1.
    double cell() const {
        double cpi = elite_ ? 12 : 10;
        if (condensed_) cpi = elite_ ? 20 : 17.14;
        return (double_ || line_double_ ? 2 : 1) / cpi;
    }

    void control_or_text(unsigned char c) {
        switch (c) {
            case CR:
                print_line();
                x_ = 0;
                if (auto_line_feed_) feed(spacing_);
                return;
            // LF leaves x_ where it is; only CR returns the carriage to the left.
            case LF: print_line(); feed(spacing_); return;
            case SO: line_double_ = true; return;
            case DC4: line_double_ = false; return;
            case SI: condensed_ = true; return;
            case DC2: condensed_ = false; return;
            case 0x00: return;
            default: break;
        }
        if (!is_text(c)) {
            warnings_.add("control byte " + hex(c) + " ignored");
            return;
        }
        const double w = cell();
        // The size is the cell width over 0.62, capped at MATRIX_EM, and double width halves the
        // width first so the character only widens. Pica: 0.1/0.62 ≈ 0.16, capped to 0.12.
        // Condensed pica: 0.058/0.62 ≈ 0.094. Super- and subscript scale the result by 0.6.
        const double em = std::min(MATRIX_EM, (double_ || line_double_ ? w / 2 : w) / 0.62) * (script_ ? 0.6 : 1);
        // The baseline lies 7 pins below y_ for normal text, 4 for superscript and 9 for
        // subscript. Normal text is 7/72 ≈ 0.097 inch down.
        const double baseline = y_ + (script_ == 1 ? 4 : script_ == 2 ? 9 : 7) * PIN;
        keep({true, x_, baseline, w, 0, c, em, bold_, colour_});
        x_ += w;
    }

    void command(StreamReader& in) {
        unsigned char c;
        if (!in.next(c, warnings_, "after ESC")) return;
        const int count = escp_parameter_bytes(c);
        // Any parameter bytes of an unknown command are then read as text or control bytes.
        if (count < 0) {
            warnings_.add("unknown command ESC " + printable(c) + " ignored");
            return;
        }
        // Zeroed so commands without parameters see n = 0.
        unsigned char p[2] = {0, 0};
        // Printer profile a ends every stream so; the printer takes the next
        // job's first byte for the setting.
        if (c == '!' && !in.next(p[0])) {
            warnings_.note("the stream ends with ESC ! waiting for its setting, as printer profile a (escpa) leaves the printer; "
                           "the next job's first byte completes it");
            return;
        }
        // For ESC !, p[0] was read above, so the loop starts at 1; with a count of 1 it reads
        // nothing more.
        for (int i = c == '!' ? 1 : 0; i < count; ++i) {
            if (!in.next(p[i], warnings_, "inside ESC " + printable(c))) return;
        }
        const unsigned char n = p[0];
        switch (c) {
            case '@': reset(); return;
            case 'E': bold_ = true; return;
            case 'F': bold_ = false; return;
            case 'T': script_ = 0; return;
            // Only 1 or '1' turns double width on; any other value turns it off.
            case 'W': double_ = flag_value(n) == 1; return;
            case 'S': script_ = flag_value(n) == 0 ? 1 : 2; return;
            // ESC 3 36 gives 36/216 = 1/6 inch.
            case '3': spacing_ = n / 216.0; return;
            // ESC A 12 gives 12/72 = 1/6 inch.
            case 'A': spacing_ = n / 72.0; return;
            case 'r': colour_ = escp_colour(flag_value(n)); return;
            case '!':
                // All four settings are replaced at once. With n = 9, elite and bold go on, and
                // condensed and double width go off.
                elite_ = n & 1;
                condensed_ = n & 4;
                bold_ = n & 8;
                double_ = n & 32;
                return;
            // The low byte comes first: n1 = 64, n2 = 1 gives 320 columns, 320/240 ≈ 1.33 inches.
            case 'Z': graphics(in, p[0] + 256u * p[1]); return;
            default: return;  // accepted, nothing to draw
        }
    }

    // ESC Z n1 n2: columns of 8 dots at 240 dots per inch, the top dot in bit 7.
    void graphics(StreamReader& in, std::size_t count) {
        // Bit 7 is the top pin, and each set bit becomes a rectangle 1/240 inch wide and one pin
        // tall, k pins below y_. x_ advances for blank columns too. The dots wait in pending_ with
        // the text.
        in.take(count, warnings_, "graphics count", [&](std::string_view columns) {
            for (const unsigned char column : columns) {
                for (int k = 0; k < 8; ++k) {
                    if (column & (0x80 >> k)) keep({false, x_, y_ + k * PIN, 1.0 / 240, PIN, 0, 0, false, colour_});
                }
                x_ += 1.0 / 240;
            }
        });
    }

    Paper& paper_;
    Warnings& warnings_;
    bool auto_line_feed_;
    std::vector<Mark> pending_;
    double x_ = 0, y_ = 0, spacing_ = 1.0 / 6;
    bool elite_ = false, condensed_ = false, double_ = false, line_double_ = false, bold_ = false;
    int script_ = 0;  // 1 superscript, 2 subscript
    Rgb colour_ = BLACK;
};

}  // namespace

// Each call starts a fresh printer at the top of the paper.
void draw_escp(StreamReader& in, Paper& paper, Warnings& warnings, bool auto_line_feed) {
    EscpPrinter(paper, warnings, auto_line_feed).run(in);
}

}  // namespace tg::view
