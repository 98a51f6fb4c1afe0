// A dot-matrix printer whose graphics command carries a four-digit count.
#include <algorithm>

#include "view/view_printers.h"

namespace tg::view {

namespace {

// Text and graphics go to the paper as they arrive, with nothing held back. No command resets the
// settings.
class EscsPrinter {
public:
    EscsPrinter(Paper& paper, Warnings& warnings) : paper_(paper), warnings_(warnings) {}

    void run(StreamReader& in) {
        for (unsigned char c; in.next(c);) {
            switch (c) {
                case ESC: command(in); break;
                // CR only returns the carriage; LF only moves the paper, which may throw
                // PaperLimit.
                case CR: x_ = 0; break;
                case LF: y_ += spacing_; paper_.head_at(y_); break;
                case SO: elongated_ = true; break;
                case SI: elongated_ = false; break;
                case 0: break;
                default:
                    if (is_text(c)) text(c);
                    else warnings_.add("control byte " + hex(c) + " ignored");
            }
        }
    }

private:
    // Pica, elite, condensed and proportional: characters per inch, and the
    // graphics dots per inch that go with them.
    struct Pitch {
        double cpi, graphics_dpi;
    };
    // In pica, elite and condensed, the graphics resolution is eight dots per character width.
    static constexpr Pitch PICA{10, 80}, ELITE{12, 96}, CONDENSED{17, 136}, PROPORTIONAL{12, 160};

    void text(unsigned char c) {
        // Elongation doubles the advance, but the size comes from the plain width. Pica: 0.1/0.62
        // ≈ 0.16, capped at MATRIX_EM.
        const double w = (elongated_ ? 2 : 1) / pitch_.cpi;
        paper_.text(x_, y_ + 7 * PIN, c, w, std::min(MATRIX_EM, (w / (elongated_ ? 2 : 1)) / 0.62), bold_, BLACK);
        x_ += w;
    }

    void command(StreamReader& in) {
        unsigned char c;
        if (!in.next(c, warnings_, "after ESC")) return;
        switch (c) {
            case 'N': pitch_ = PICA; return;
            case 'E': pitch_ = ELITE; return;
            case 'Q': pitch_ = CONDENSED; return;
            case 'P': pitch_ = PROPORTIONAL; return;
            case '!': bold_ = true; return;
            case '"': bold_ = false; return;
            // These commands are accepted and have no effect.
            case ']': case '>': case '<': return;
            // Two digits in 144ths of an inch: ESC T 24 gives 24/144 = 1/6 inch.
            case 'T': spacing_ = digits(in, 2, c) / 144.0; return;
            case 'S': graphics(in); return;
            default: warnings_.add("unknown command ESC " + printable(c) + " ignored"); return;
        }
    }

    // n decimal digits; a non-digit counts as 0 (and is warned of).
    int digits(StreamReader& in, int n, unsigned char command) {
        // "0120" gives 120, and "01x0" gives 100 once the x is read as 0. If the stream ends after
        // "01", the result is 1, unscaled.
        int value = 0;
        for (int i = 0; i < n; ++i) {
            unsigned char d;
            if (!in.next(d, warnings_, "inside ESC " + printable(command))) return value;
            if (d < '0' || d > '9') {
                warnings_.add("a count of ESC " + printable(command) + " holds a non-digit");
                d = '0';
            }
            value = value * 10 + (d - '0');
        }
        return value;
    }

    // ESC S nnnn: columns of 8 dots, the top dot in bit 0.
    void graphics(StreamReader& in) {
        // At most 9999 columns. Each is one graphics dot wide at the current pitch: 1/80 inch in
        // pica.
        const std::size_t count = std::size_t(digits(in, 4, 'S'));
        const double w = 1.0 / pitch_.graphics_dpi;
        in.take(count, warnings_, "graphics count", [&](std::string_view columns) {
            for (const unsigned char column : columns) {
                for (int k = 0; k < 8; ++k) {
                    // Bit 0 is the top dot, k pins below y_.
                    if (column & (1 << k)) paper_.fill(x_, y_ + k * PIN, w, PIN, BLACK);
                }
                x_ += w;
            }
        });
    }

    Paper& paper_;
    Warnings& warnings_;
    double x_ = 0, y_ = 0, spacing_ = 1.0 / 6;
    Pitch pitch_ = PICA;
    bool elongated_ = false, bold_ = false;
};

}  // namespace

void draw_escs(StreamReader& in, Paper& paper, Warnings& warnings) { EscsPrinter(paper, warnings).run(in); }

}  // namespace tg::view
