// Counted column graphics (ESC S with a four-digit count): one printer line
// a stripe of eight icon rows, one byte a column with the top row in bit 0,
// the text line to the right of the icon.
#include <algorithm>
#include <cstdio>
#include <string>

#include "drivers/label_geometry.h"
#include "drivers/page_graphics.h"
#include "drivers/renderer.h"
#include "shared/icon_packing.h"

namespace tg {

namespace {

using namespace std::literals;

constexpr auto LINE_HEAD = "\017\033\"\033N"sv;
constexpr std::array<std::string_view, 4> PROLOGUE = {LINE_HEAD, "\033]"sv, "\033>"sv, "\033T16"sv};
constexpr StyleTable STYLES = {"\033N"sv, "\033E"sv, "\033Q"sv, "\033P"sv, "\033N\016"sv, ""sv};
using namespace geometry;

class EscsRenderer : public Renderer {
public:
    explicit EscsRenderer(const Job& job) : job_(job) { make_pattern(); }

    void prologue(BIOSPRT& out) override {
        for (auto s : PROLOGUE) out.PRINT_STRING(s);
    }

    void copy(BIOSPRT& out) override { pattern_.send(out); }

    void jobs_changed(bool icons) override {
        if (icons || made_for_ != PatternKey::of(STYLES, job_)) make_pattern();
    }

private:
    // Line head, ESC S and the count, then the 50 column bytes and (on the
    // six text stripes) the separating space.
    using Lines = std::array<std::string, STRIPES>;
    static Lines graphics_of(const ICON_TYPE& icon) {
        Lines lines;
        for (int n = 1; n <= STRIPES; ++n) {
            std::string& line = lines[n - 1];
            line = std::string(LINE_HEAD) + "\033S0050";
            for (int X = 1; X <= ICON_SIZE; ++X) {
                line += char(pack_pixels(icon, X, stripe_top(n), 0, 1, stripe_rows(n), BitOrder::FirstPixelLow));
            }
            if (stripe_carries_text(n)) line += ' ';
        }
        return lines;
    }

    // Six lines of graphics and text, the seventh stripe (an empty line
    // without icon) and two empty lines.
    void make_pattern() {
        made_for_ = PatternKey::of(STYLES, job_);
        // An address list prints the same icon label after label.
        thread_local IconMemo<Lines> made;
        const Lines* lines = job_.has_icon() ? &made.get(job_.ICON, graphics_of) : nullptr;
        const std::string none = std::string(LINE_HEAD) + "\033S0000";
        const auto graphics = [&](int n) { return std::string_view(lines ? (*lines)[n - 1] : none); };
        pattern_.clear();
        for (int n = 1; n <= TEXT_LINES; ++n) {
            pattern_ += graphics(n);
            if (job_.PRINT_ALL) (pattern_ += made_for_.style) += job_.THELABEL.ADDRESS[n - 1];
            pattern_ += "\r\n"sv;
        }
        if (lines) pattern_ += graphics(STRIPES);
        pattern_ += "\r\n\r\n\r\n"sv;
    }

    const Job& job_;
    PatternKey made_for_;
    CopyPattern pattern_;
};

// Pages of dots as counted column bands (ESC S and four digits, the top row
// in bit 0), each band a line 16/144 inch high; the foot of a page shorter
// than a band feeds only its own rows.
class EscsPageGraphics : public BandedGraphics {
public:
    EscsPageGraphics() : BandedGraphics(false) {
        for (auto s : PROLOGUE) out_ += s;
    }

private:
    void band(std::string_view columns, int rows) override {
        if (rows < 8) out_ += spacing(2 * rows);
        if (!columns.empty()) {
            char count[16];
            std::snprintf(count, sizeof count, "\033S%04zu", std::min<std::size_t>(columns.size(), 9999));
            (out_ += LINE_HEAD) += count;
            out_ += columns.substr(0, 9999);
        }
        out_ += "\r\n"sv;
        if (rows < 8) out_ += spacing(16);
    }

    static std::string spacing(int in_144ths) {
        char command[16];
        std::snprintf(command, sizeof command, "\033T%02d", in_144ths);
        return command;
    }
};

}  // namespace

std::unique_ptr<PageGraphics> make_escs_page_graphics() { return std::make_unique<EscsPageGraphics>(); }

std::unique_ptr<Renderer> make_escs_renderer(const Job& job) { return std::make_unique<EscsRenderer>(job); }

}  // namespace tg
