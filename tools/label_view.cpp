/*
 * Turns a printer byte stream into a picture of the printed page. A Reader walks the bytes once,
 * and draw_stream hands it to one of three interpreters: ESC/P, PCL, or counted column graphics.
 * Each interpreter keeps its own cursor in inches and draws glyphs and dot rectangles through
 * Paper. Paper converts inches to pixels at its dpi, adds the margin, and grows its canvas on
 * demand up to a page-length cap. Problems go into Warnings and processing goes on. detect_dialect
 * and needs_automatic_line_feed guess, from the raw stream, which dialect it is and whether bare
 * CRs should also feed a line.
 */
#include "tools/label_view.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace tg {

namespace {

constexpr unsigned char ESC = 0x1B, CR = 0x0D, LF = 0x0A, SO = 0x0E, SI = 0x0F, DC2 = 0x12, DC4 = 0x14;

// Two upper-case hex digits, high nibble first; used to name bytes in warnings.
std::string hex(unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[c >> 4], digits[c & 15]};
}

// Graphic ASCII shows as itself; space, control bytes and bytes from 0x7F up show as two hex
// digits, so warnings stay readable.
std::string printable(unsigned char c) { return c > 32 && c < 127 ? std::string(1, char(c)) : hex(c); }

// Counts space and every byte from 0x80 up as text; only C0 controls and DEL are rejected.
bool is_text(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// The stream, read once from the front.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool done() const { return at_ >= s_.size(); }
    std::size_t left() const { return s_.size() - at_; }
    unsigned char next() { return static_cast<unsigned char>(s_[at_++]); }
    bool next(unsigned char& c) {
        if (done()) return false;
        c = next();
        return true;
    }
    // Clamps n to what is left, so a count running past the end yields a shorter view instead of
    // reading beyond the stream.
    std::string_view take(std::size_t n) {
        n = std::min(n, left());
        const std::string_view r = s_.substr(at_, n);
        at_ += n;
        return r;
    }
    unsigned char peek() const { return static_cast<unsigned char>(s_[at_]); }
    // The next byte of a command; at the end of the stream, a warning that
    // the stream ends `where`.
    bool next(unsigned char& c, Warnings& warnings, const std::string& where) {
        if (next(c)) return true;
        warnings.add("the stream ends " + where);
        return false;
    }

private:
    std::string_view s_;
    std::size_t at_ = 0;
};

// A parameter byte that may be sent as a number or as its digit.
int flag_value(unsigned char n) { return n >= '0' && n <= '9' ? n - '0' : n; }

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

constexpr double PIN = 1.0 / 72;  // distance of the print head's pins
constexpr double MATRIX_EM = 0.12;  // dot-matrix character size, in inches

// ---------------------------------------------------------------- ESC/P

// An ESC/P printer keeps a line in its buffer until CR or LF prints it;
// ESC @ throws the buffer away.
class EscpPrinter {
public:
    // reset() sets the same values as the field initialisers. It leaves y_ alone, so the page
    // position survives.
    EscpPrinter(Paper& paper, Warnings& warnings, bool auto_line_feed)
        : paper_(paper), warnings_(warnings), auto_line_feed_(auto_line_feed) {
        reset();
    }

    // The closing print_line puts down marks from a last line that had no CR or LF.
    void run(Reader& in) {
        for (unsigned char c; in.next(c);) {
            if (c == ESC) command(in);
            else control_or_text(c);
        }
        print_line();
    }

private:
    // A glyph (glyph true: y is the baseline, c and em used) or a filled dot rectangle (glyph
    // false: w and h used); em, bold and c are ignored for dots.
    struct Mark {
        bool glyph;
        double x, y, w, h;
        unsigned char c;
        double em;
        bool bold;
        Rgb colour;
    };

    // ESC @ comes here too: buffered marks of the current line are dropped unprinted, but y_ is
    // kept.
    void reset() {
        pending_.clear();
        x_ = 0;
        spacing_ = 1.0 / 6;
        elite_ = condensed_ = double_ = line_double_ = bold_ = false;
        script_ = 0;
        colour_ = BLACK;
    }

    void print_line() {
        for (const Mark& m : pending_) {
            if (m.glyph) paper_.text(m.x, m.y, m.c, m.w, m.em, m.bold, m.colour, warnings_);
            else paper_.fill(m.x, m.y, m.w, m.h, m.colour, warnings_);
        }
        pending_.clear();
    }

    // Marks wait in pending_ until CR, LF or the end of the stream; past 200000 marks they are
    // flushed early, which only bounds memory.
    void keep(const Mark& m) {
        if (pending_.size() > 200000) print_line();  // a line without end: print as we go
        pending_.push_back(m);
    }

    // Cell width in inches. Pica gives 1/10 = 0.1; elite condensed gives 1/20 = 0.05; pica with
    // double width gives 2/10 = 0.2.
    double cell() const {
        double cpi = elite_ ? 12 : 10;
        if (condensed_) cpi = elite_ ? 20 : 17.14;
        return (double_ || line_double_ ? 2 : 1) / cpi;
    }

    // CR resets x and feeds a line only in auto line feed mode. LF feeds without resetting x. Both
    // print the buffered line first.
    void control_or_text(unsigned char c) {
        switch (c) {
            case CR:
                print_line();
                x_ = 0;
                if (auto_line_feed_) y_ += spacing_;
                return;
            case LF: print_line(); y_ += spacing_; return;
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
        // The font size follows the single-width cell but never exceeds MATRIX_EM; scripts shrink
        // it to 60 %. Pica: 0.1/0.62 ≈ 0.161, so em = 0.12. Condensed pica: 0.0583/0.62 ≈ 0.094.
        const double em = std::min(MATRIX_EM, (double_ || line_double_ ? w / 2 : w) / 0.62) * (script_ ? 0.6 : 1);
        // The baseline sits 7 pins below the line top; superscript raises it to 4 pins and
        // subscript lowers it to 9.
        const double baseline = y_ + (script_ == 1 ? 4 : script_ == 2 ? 9 : 7) * PIN;
        keep({true, x_, baseline, w, 0, c, em, bold_, colour_});
        x_ += w;
    }

    // Reads one parameter byte; at the end of the stream it warns naming the command and returns
    // false, so the command has no effect.
    bool parameter(Reader& in, unsigned char& n, unsigned char command) {
        return in.next(n, warnings_, "inside ESC " + printable(command));
    }

    // Commands listed without a parameter change nothing. Those in the 'x' group swallow one
    // parameter byte, so it is not drawn as text.
    void command(Reader& in) {
        unsigned char c, n;
        if (!in.next(c, warnings_, "after ESC")) return;
        switch (c) {
            case '@': reset(); return;
            case '<': case '>': case DC2: return;
            case 'E': bold_ = true; return;
            case 'F': bold_ = false; return;
            case 'T': script_ = 0; return;
            // Only 1 (or '1') turns double width on; any other value turns it off.
            case 'W': if (parameter(in, n, c)) double_ = flag_value(n) == 1; return;
            // 0 or '0' selects superscript; any other value selects subscript.
            case 'S': if (parameter(in, n, c)) script_ = flag_value(n) == 0 ? 1 : 2; return;
            // n in 1/216 inch: n = 36 gives 1/6 inch. ESC A below uses 1/72 inch, so n = 12 gives
            // the same.
            case '3': if (parameter(in, n, c)) spacing_ = n / 216.0; return;
            case 'A': if (parameter(in, n, c)) spacing_ = n / 72.0; return;
            case 'x': case 'k': case 'U': case 'l': case 'Q': parameter(in, n, c); return;
            case 'r': if (parameter(in, n, c)) colour_ = escp_colour(flag_value(n)); return;
            case '!':
                if (parameter(in, n, c)) {
                    // Bits of the master select: 1 elite, 4 condensed, 8 bold, 32 double width.
                    // The other bits, script and per-line double width, are untouched.
                    elite_ = n & 1;
                    condensed_ = n & 4;
                    bold_ = n & 8;
                    double_ = n & 32;
                }
                return;
            case 'Z': graphics(in); return;
            default: warnings_.add("unknown command ESC " + printable(c) + " ignored"); return;
        }
    }

    // ESC Z n1 n2: columns of 8 dots at 240 dots per inch, the top dot in bit 7.
    void graphics(Reader& in) {
        unsigned char lo, hi;
        // Both count bytes must be present; otherwise the command is dropped with a warning.
        if (!parameter(in, lo, 'Z') || !parameter(in, hi, 'Z')) return;
        // Little-endian count: lo 0x40, hi 1 gives 320 columns, 320/240 ≈ 1.33 inch of graphics. A
        // short stream draws only what is there.
        const std::size_t count = lo + 256u * hi;
        if (count > in.left()) warnings_.add("graphics count beyond the end of the stream");
        for (unsigned char column : in.take(count)) {
            for (int k = 0; k < 8; ++k) {
                // Each set bit becomes a 1/240 by 1/72 inch rectangle, k pins below the line top.
                // Like text, it waits in pending_ until the line prints.
                if (column & (0x80 >> k)) keep({false, x_, y_ + k * PIN, 1.0 / 240, PIN, 0, 0, false, colour_});
            }
            x_ += 1.0 / 240;
        }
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

// ---------------------------------------------------------------- PCL

class PclPrinter {
public:
    // PCL text is drawn at once; there is no line buffer and no reset.
    PclPrinter(Paper& paper, Warnings& warnings) : paper_(paper), warnings_(warnings) {}

    void run(Reader& in) {
        for (unsigned char c; in.next(c);) {
            if (c == ESC) command(in);
            else if (c == CR) x_ = 0;
            else if (c == LF) y_ += 1.0 / lpi_;
            else if (is_text(c)) text(c);
            else if (c != 0) warnings_.add("control byte " + hex(c) + " ignored");
        }
    }

private:
    // The cell width comes from pitch_ in characters per inch. The size comes from height_ in
    // points (12 → 1/6 inch), and weight 3 or more draws bold.
    void text(unsigned char c) {
        const double w = 1.0 / pitch_;
        paper_.text(x_, y_, c, w, height_ / 72.0, weight_ >= 3, pcl_colour(colour_), warnings_);
        x_ += w;
    }

    // ESC, a parameterized character, a group character, then values each
    // followed by a parameter character: lower case goes on, upper case ends.
    void command(Reader& in) {
        // Characters outside 0x21–0x2F end a two-byte command. E, 9, =, Y and Z are consumed
        // silently; anything else gets a warning.
        unsigned char c;
        if (!in.next(c, warnings_, "after ESC")) return;
        if (c < 0x21 || c > 0x2F) {
            if (c != 'E' && c != '9' && c != '=' && c != 'Y' && c != 'Z') warnings_.add("unknown command ESC " + printable(c) + " ignored");
            return;
        }
        unsigned char group;
        if (!in.next(group, warnings_, "inside a PCL command")) return;
        // Combined commands share one prefix. In ESC ( s 3 b 12 V, "3b" arrives as final 'B' with
        // more set (weight 3), then "12V" ends it (height 12).
        for (;;) {
            double value = 0;
            if (!number(in, value)) return;
            unsigned char p;
            if (!in.next(p, warnings_, "inside a PCL command")) return;
            const bool more = p >= 0x60 && p <= 0x7E;
            // A lower-case parameter character is shifted to upper case by subtracting 0x20, so
            // 'b' and 'B' reach apply() alike.
            const unsigned char final = more ? static_cast<unsigned char>(p - 0x20) : p;
            if (final < 0x40 || final > 0x5E) {
                warnings_.add("malformed PCL command ESC " + printable(c) + printable(group));
                return;
            }
            apply(c, group, final, value, in);
            if (!more) return;
        }
    }

    // Up to 24 digit, sign or point characters are read. A missing number counts as 0; infinities
    // and NaN become 0; the result is clamped to ±1e9. It never fails.
    bool number(Reader& in, double& value) {
        std::string digits;
        while (!in.done() && digits.size() < 24 && (std::isdigit(in.peek()) || in.peek() == '+' || in.peek() == '-' || in.peek() == '.')) {
            digits += char(in.next());
        }
        value = digits.empty() ? 0 : std::atof(digits.c_str());
        if (!std::isfinite(value)) value = 0;
        value = std::clamp(value, -1e9, 1e9);
        return true;
    }

    void apply(unsigned char c, unsigned char group, unsigned char final, double value, Reader& in) {
        const long v = long(value);
        // Any …W command consumes value bytes of data, so downloads are skipped rather than drawn
        // as text. Only ESC * b W draws; zero or negative counts take nothing.
        if (final == 'W') {  // data follows: raster rows and downloads alike
            const std::size_t n = value > 0 ? std::size_t(v) : 0;
            if (n > in.left()) warnings_.add("data count beyond the end of the stream");
            const std::string_view data = in.take(n);
            if (c == '*' && group == 'b') raster_row(data);
            return;
        }
        // Each setting is clamped to a fixed range so that later divisions and sizes stay bounded.
        // Commands not listed are parsed and ignored.
        if (c == '*' && group == 't' && final == 'R') resolution_ = std::clamp(v, 1L, 2400L);
        else if (c == '*' && group == 'r' && final == 'A') start_raster(v);
        else if (c == '*' && group == 'r' && (final == 'B' || final == 'C')) raster_ = false;
        else if (c == '(' && group == 's' && final == 'V') height_ = std::clamp(value, 1.0, 200.0);
        else if (c == '(' && group == 's' && final == 'B') weight_ = v;
        else if (c == '(' && group == 's' && final == 'H') pitch_ = std::clamp(value, 0.5, 100.0);
        else if (c == '&' && group == 'v' && final == 'S') colour_ = v;
        else if (c == '&' && group == 'l' && final == 'D') lpi_ = std::clamp(value, 0.5, 100.0);
    }

    // ESC * r 1 A starts raster graphics at the current x; any other value starts at the left
    // edge.
    void start_raster(long at_cursor) {
        raster_ = true;
        left_ = at_cursor == 1 ? x_ : 0;
    }

    // One raster row at the cursor; the cursor then stands at the left
    // raster margin of the next row.
    void raster_row(std::string_view data) {
        // A row without ESC * r A first starts raster mode at the left edge.
        if (!raster_) start_raster(0);
        const double dot = 1.0 / double(resolution_);
        for (std::size_t i = 0; i < data.size(); ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            for (int k = 0; k < 8; ++k) {
                // Bit 7 is the leftmost dot. At 300 dpi, bit 0x80 of byte 2 fills a 1/300 inch
                // square at left_ + 16/300 inch.
                if (byte & (0x80 >> k)) paper_.fill(left_ + double(i * 8 + std::size_t(k)) * dot, y_, dot, dot, BLACK, warnings_);
            }
        }
        // Each row moves down one dot and back to the raster margin, so the rows stack without
        // gaps.
        y_ += dot;
        x_ = left_;
    }

    Paper& paper_;
    Warnings& warnings_;
    double x_ = 0, y_ = 0, left_ = 0;
    long resolution_ = 75;
    bool raster_ = false;
    double lpi_ = 6, pitch_ = 10, height_ = 12;
    long weight_ = 0, colour_ = 0;
};

// ------------------------------------------------- counted column graphics

class EscsPrinter {
public:
    EscsPrinter(Paper& paper, Warnings& warnings) : paper_(paper), warnings_(warnings) {}

    void run(Reader& in) {
        for (unsigned char c; in.next(c);) {
            switch (c) {
                case ESC: command(in); break;
                case CR: x_ = 0; break;
                case LF: y_ += spacing_; break;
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
    // Graphics dots per inch are eight times the character pitch for pica, elite and condensed
    // (80, 96, 136); proportional uses 160.
    static constexpr Pitch PICA{10, 80}, ELITE{12, 96}, CONDENSED{17, 136}, PROPORTIONAL{12, 160};

    void text(unsigned char c) {
        // Elongated doubles the advance, but the font size below uses the plain width, so glyphs
        // keep their height and are stretched.
        const double w = (elongated_ ? 2 : 1) / pitch_.cpi;
        paper_.text(x_, y_ + 7 * PIN, c, w, std::min(MATRIX_EM, (w / (elongated_ ? 2 : 1)) / 0.62), bold_, BLACK, warnings_);
        x_ += w;
    }

    void command(Reader& in) {
        unsigned char c;
        if (!in.next(c, warnings_, "after ESC")) return;
        switch (c) {
            case 'N': pitch_ = PICA; return;
            case 'E': pitch_ = ELITE; return;
            case 'Q': pitch_ = CONDENSED; return;
            case 'P': pitch_ = PROPORTIONAL; return;
            case '!': bold_ = true; return;
            case '"': bold_ = false; return;
            case ']': case '>': case '<': return;
            // Two ASCII digits in 1/144 inch: "24" gives 24/144 = 1/6 inch.
            case 'T': spacing_ = digits(in, 2, c) / 144.0; return;
            case 'S': graphics(in); return;
            default: warnings_.add("unknown command ESC " + printable(c) + " ignored"); return;
        }
    }

    // n decimal digits; a non-digit counts as 0 (and is warned of).
    int digits(Reader& in, int n, unsigned char command) {
        // Digits are decimal ASCII, most significant first. If the stream ends early, the value
        // read so far is returned.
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
    void graphics(Reader& in) {
        // Four ASCII digits give the column count: "0120" gives 120 columns. In pica each column
        // is 1/80 inch wide, so this is 1.5 inch.
        const std::size_t count = std::size_t(digits(in, 4, 'S'));
        if (count > in.left()) warnings_.add("graphics count beyond the end of the stream");
        const double w = 1.0 / pitch_.graphics_dpi;
        for (unsigned char column : in.take(count)) {
            for (int k = 0; k < 8; ++k) {
                // Unlike ESC/P, bit 0 is the top dot and bit 7 is eight pins lower. Dots are drawn
                // at once in black.
                if (column & (1 << k)) paper_.fill(x_, y_ + k * PIN, w, PIN, BLACK, warnings_);
            }
            x_ += w;
        }
    }

    Paper& paper_;
    Warnings& warnings_;
    double x_ = 0, y_ = 0, spacing_ = 1.0 / 6;
    Pitch pitch_ = PICA;
    bool elongated_ = false, bold_ = false;
};

// Loaded fonts, kept for the whole run: loading costs more than drawing.
struct FontCache {
    // Keyed by face and pixel size. Each Font is owned here and reused by every Paper, since the
    // cache is a function-local static.
    std::map<std::pair<int, int>, std::unique_ptr<Font>> loaded;
    const Font& get(Face face, int px) {
        // operator[] inserts an empty slot on a miss, so a miss is seen as a null pointer.
        auto& f = loaded[{int(face), px}];
        if (!f) {
            // Past 32 entries the whole map is cleared, the new slot included, so the slot is
            // looked up again before loading.
            if (loaded.size() > 32) loaded.clear();  // a stream that keeps changing size
            auto& again = loaded[{int(face), px}];
            again = std::make_unique<Font>(face, px);
            return *again;
        }
        return *f;
    }
};

}  // namespace

// Inverse of dialect_name; an unknown name gives no dialect.
std::optional<Dialect> dialect_named(std::string_view name) {
    if (name == "escp") return Dialect::Escp;
    if (name == "pcl") return Dialect::Pcl;
    if (name == "escs") return Dialect::Escs;
    return std::nullopt;
}

std::string_view dialect_name(Dialect d) {
    switch (d) {
        case Dialect::Escp: return "escp";
        case Dialect::Pcl: return "pcl";
        case Dialect::Escs: return "escs";
    }
    return "";
}

// Order matters: any ESC with one of the PCL two-byte prefixes anywhere means PCL. Next, ESC S
// followed by four ASCII digits means counted column graphics. Otherwise ESC/P is assumed.
Dialect detect_dialect(std::string_view s) {
    for (std::string_view pcl : {"\033*b", "\033*r", "\033*t", "\033(s", "\033&v", "\033&l"}) {
        if (s.find(pcl) != std::string_view::npos) return Dialect::Pcl;
    }
    for (std::size_t at = s.find("\033S"); at != std::string_view::npos; at = s.find("\033S", at + 1)) {
        // substr stops at the end of the stream, so a match there with fewer than four bytes left
        // fails the size check.
        const std::string_view count = s.substr(at + 2, 4);
        if (count.size() == 4 && std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Dialect::Escs;
        }
    }
    return Dialect::Escp;
}

// ---------------------------------------------------------------- paper

Paper::Paper(const ViewOptions& options)
    : dpi_(std::clamp(options.dpi, 30, 1200)),
      margin_(std::clamp(options.margin_inches, 0.0, 2.0)),
      width_(int((options.page_width_inches + 2 * margin_) * dpi_)),
      max_rows_(int((std::clamp(options.max_page_inches, 1.0, 200.0) + 2 * margin_) * dpi_)),
      canvas_(width_, 0, WHITE) {}


// Requests past max_rows_ warn and are cut. The canvas grows by at least four inches of rows at a
// time, which limits reallocations. used_rows_ records the deepest row asked for.
void Paper::grow_to(int rows, Warnings& warnings) {
    if (rows > max_rows_) {
        warnings.add("the paper is cut at " + std::to_string(max_rows_ / dpi_) + " inches; what follows is not shown");
        rows = max_rows_;
    }
    if (rows > canvas_.height()) canvas_.resize_height(std::min(max_rows_, std::max(rows, canvas_.height() + 4 * dpi_)), WHITE);
    used_rows_ = std::max(used_rows_, rows);
}

void Paper::fill(double x, double y, double w, double h, Rgb colour, Warnings& warnings) {
    x += margin_;
    y += margin_;
    // Edges to the nearest pixel: positions summed from many small steps
    // carry rounding errors that floor() would turn into gaps.
    const int x0 = int(std::lround(x * dpi_)), y0 = int(std::lround(y * dpi_));
    // Each rectangle is at least one pixel each way. At 100 dpi, x = 0.5 and w = 0.01 give x0 = 50
    // and x1 = 51.
    const int x1 = std::max(x0 + 1, int(std::lround((x + w) * dpi_))), y1 = std::max(y0 + 1, int(std::lround((y + h) * dpi_)));
    // Shapes above the page, past its right edge or entirely left of it are dropped. Those below
    // the cap still call grow_to, so the cut is warned about.
    if (y0 < 0 || y0 >= max_rows_ || x0 >= width_ || x1 <= 0) {
        if (y0 >= max_rows_) grow_to(y1, warnings);
        return;
    }
    grow_to(y1, warnings);
    canvas_.fill(x0, y0, x1 - x0, y1 - y0, colour);
}

void Paper::text(double x, double y, unsigned char c, double cell_width, double em, bool bold, Rgb colour, Warnings& warnings) {
    x += margin_;
    y += margin_;
    // Pixel size from em, kept within 4–200: MATRIX_EM at 100 dpi gives 12 px.
    const int px = std::clamp(int(std::lround(em * dpi_)), 4, 200);
    const int baseline = int(std::lround(y * dpi_));
    if (baseline < 0 || x * dpi_ >= width_) return;
    // Rows are reserved for a third of the font size below the baseline. Glyphs whose top lies
    // below the cap are not drawn.
    grow_to(baseline + px / 3, warnings);
    if (baseline - px >= max_rows_) return;
    static FontCache fonts;
    const Font& font = fonts.get(bold ? Face::MonoBold : Face::Mono, px);
    const char ch = char(c);
    const int natural = std::max(1, font.width(std::string_view(&ch, 1)));
    // Horizontal stretch fills the cell: a 0.2 inch cell at 100 dpi is 20 px, and over a natural 8
    // px glyph it rounds to 3. The stretch is kept within 1–8.
    const int stretch = std::clamp(int(std::lround(cell_width * dpi_ / natural)), 1, 8);
    font.draw(canvas_, int(std::lround(x * dpi_)), baseline, std::string_view(&ch, 1), colour, stretch);
}

// Inches without the margin, truncated to a pixel.
Rgb Paper::at(double x, double y) const { return canvas_.get(int((x + margin_) * dpi_), int((y + margin_) * dpi_)); }

Canvas Paper::picture() const {
    Canvas c = canvas_;
    // The copy is cut to the used rows plus a bottom margin, at least one inch and at most the
    // page cap, so blank canvas added in advance is not shown.
    c.resize_height(std::min(max_rows_, std::max(used_rows_ + int(margin_ * dpi_), dpi_)), WHITE);
    return c;
}

// Counts, outside ESC commands, LFs and CRs not followed by LF. "A\rB\rC\n" has two bare CRs
// against one LF, so it returns true.
bool needs_automatic_line_feed(std::string_view s) {
    std::size_t bare_cr = 0, lf = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ESC && i + 1 < s.size()) {
            // Skip the command, so graphics data and parameters do not count.
            const char command = s[++i];
            // ESC Z skips its two count bytes and the counted data. The one-parameter commands
            // listed skip one byte.
            if (command == 'Z' && i + 2 < s.size()) i += 2 + std::size_t(static_cast<unsigned char>(s[i + 1]) + 256 * static_cast<unsigned char>(s[i + 2]));
            else if (std::string_view("WS3Axr!kUlQ").find(command) != std::string_view::npos) ++i;
        } else if (c == LF) {
            ++lf;
        } else if (c == CR && (i + 1 == s.size() || s[i + 1] != '\n')) {
            ++bare_cr;
        }
    }
    return bare_cr > lf;
}

// Each call builds a fresh interpreter, so modes and cursor start over. Paper and Warnings carry
// over between calls.
void draw_stream(std::string_view stream, Dialect dialect, Paper& paper, Warnings& warnings, bool auto_line_feed) {
    Reader in(stream);
    switch (dialect) {
        case Dialect::Escp: EscpPrinter(paper, warnings, auto_line_feed).run(in); break;
        case Dialect::Pcl: PclPrinter(paper, warnings).run(in); break;
        case Dialect::Escs: EscsPrinter(paper, warnings).run(in); break;
    }
}

}  // namespace tg
