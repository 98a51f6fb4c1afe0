// ESC/P dot-matrix labels: seven print lines a copy, each one stripe of
// eight icon rows as 8-dot column graphics, each icon column three times,
// with the six text lines to the right of the first six stripes.
#include <string>

#include "drivers/escp_profiles.h"
#include "drivers/label_geometry.h"
#include "drivers/page_graphics.h"
#include "shared/icon_packing.h"

namespace tg {

namespace {

using namespace geometry;

class EscpRenderer : public Renderer {
public:
    EscpRenderer(const EscpProfile& profile, const Job& job) : profile_(profile), job_(job) { make_pattern(); }

    void prologue(BIOSPRT& out) override {
        for (auto start : profile_.start) out.PRINT_STRING(start);
    }

    void copy(BIOSPRT& out) override { pattern_.send(out); }

    void epilogue(BIOSPRT& out) override { out.PRINT_STRING(profile_.epilogue); }

    void jobs_changed(bool icons) override {
        if (icons || made_for_ != PatternKey::of(*profile_.styles, job_)) make_pattern();
    }

private:
    // 150 column bytes (each icon column three times, top row in bit 7) and,
    // on the six text lines, the space that parts icon and text. Empty for a
    // label without icon.
    using Columns = std::array<std::string, STRIPES>;
    static Columns column_data(const ICON_TYPE& icon) {
        Columns columns;
        for (int n = 1; n <= STRIPES; ++n) {
            for (int X = 1; X <= ICON_SIZE; ++X) {
                columns[n - 1].append(ESCP_COLUMN_REPEAT,
                                      char(pack_pixels(icon, X, stripe_top(n), 0, 1, stripe_rows(n), BitOrder::FirstPixelHigh)));
            }
            if (stripe_carries_text(n)) columns[n - 1] += ' ';
        }
        return columns;
    }

    // Seven print lines, the trailer and the empty lines that end a copy.
    void make_pattern() {
        made_for_ = PatternKey::of(*profile_.styles, job_);
        // An address list prints the same icon label after label.
        thread_local IconMemo<Columns> made;
        const Columns* columns = job_.has_icon() ? &made.get(job_.ICON, column_data) : nullptr;
        pattern_.clear();
        for (int n = 1; n <= STRIPES; ++n) {
            add_print_line(n, columns ? std::string_view((*columns)[n - 1]) : "");
            pattern_ += profile_.line_end == LineEnd::CR ? "\r"sv : "\r\n"sv;
        }
        pattern_ += profile_.trailer;
        for (int i = 0; i < profile_.trailer_lines; ++i) pattern_ += "\r\n"sv;
    }

    // Prefix, style (before graphics), graphics command and column data,
    // then style (with text) and text on lines 1 to 6.
    void add_print_line(int n, std::string_view columns) {
        const std::string_view style = made_for_.style;
        pattern_ += profile_.line_prefix;
        if (profile_.style_place == StylePlace::BeforeGraphics) pattern_ += style;
        const char count = job_.has_icon() ? char(ESCP_COLUMN_REPEAT * ICON_SIZE) : '\0';
        pattern_ += "\033Z"sv;
        pattern_ += count;
        pattern_ += '\0';
        pattern_ += columns;
        if (stripe_carries_text(n) && job_.PRINT_ALL) {
            if (profile_.style_place == StylePlace::WithText) pattern_ += style;
            pattern_ += job_.THELABEL.ADDRESS[n - 1];
        }
    }

    const EscpProfile& profile_;
    const Job& job_;
    PatternKey made_for_;
    CopyPattern pattern_;
};

// Pages of dots as 8-pin bit-image bands (ESC Z: 240 dots an inch across, 72
// down), each band a line 24/216 inch high; the foot of a page shorter than a
// band feeds only its own rows. Lines end as the profile ends them.
class EscpPageGraphics : public BandedGraphics {
public:
    explicit EscpPageGraphics(const EscpProfile& profile) : BandedGraphics(true), profile_(profile) {
        out_ += escp::RESET;
        out_ += escp::UNIDIRECTIONAL;
        out_ += escp::SPACING_24;
    }

private:
    void band(std::string_view columns, int rows) override {
        if (rows < 8) (out_ += "\0333"sv) += char(3 * rows);
        if (!columns.empty()) {
            out_ += "\033Z"sv;
            out_ += char(columns.size() & 0xFF);
            out_ += char(columns.size() >> 8);
            out_ += columns;
        }
        out_ += profile_.line_end == LineEnd::CR ? "\r"sv : "\r\n"sv;
        if (rows < 8) out_ += escp::SPACING_24;
    }

    const EscpProfile& profile_;
};

}  // namespace

std::unique_ptr<PageGraphics> make_escp_page_graphics(std::string_view profile) {
    const EscpProfile* found = profile.size() == 1 ? find_escp_profile(profile[0]) : nullptr;
    return found ? std::make_unique<EscpPageGraphics>(*found) : nullptr;
}

const EscpProfile* find_escp_profile(char letter) {
    for (const auto& p : escp::PROFILES) {
        if (p.letter == letter) return &p;
    }
    return nullptr;
}

std::unique_ptr<Renderer> make_escp_renderer(std::string_view profile, const Job& job) {
    const EscpProfile* found = profile.size() == 1 ? find_escp_profile(profile[0]) : nullptr;
    return found ? std::make_unique<EscpRenderer>(*found, job) : nullptr;
}

}  // namespace tg
