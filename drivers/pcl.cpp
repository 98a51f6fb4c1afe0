// PCL raster labels: the icon as 50 raster rows, the six text lines sent
// after rows 6, 14, 22, 30, 38 and 46. pclraster prints at 75 dots per inch,
// one or two labels across; pclcolor at 90 dots per inch with a colour for
// the text. Both pack their rows the same way.
#include <string>

#include "drivers/label_geometry.h"
#include "drivers/page_graphics.h"
#include "drivers/renderer.h"
#include "shared/icon_packing.h"

namespace tg {

namespace {

using namespace std::literals;

struct PclProfile {
    std::string_view name;
    std::array<std::string_view, 4> prologue;
    std::string_view indent;  // before the text when the label has an icon
    const StyleTable& styles;
    int end_lines;            // empty lines after "end raster graphics"
    bool reads_across;        // false: always one across
};

constexpr StyleTable PCL_STYLES = {
    "\033(s12V\033(s0B\033(s10H   "sv, "\033(s0B\033(s10H\033(s6V   "sv, "\033(s10H\033(s12V\033(s3B   "sv,
    "\033(s12V\033(s0B\033(s5H"sv,   "\033(s12V\033(s0B\033(s10H   "sv, ""sv};
constexpr StyleTable PCL_COLOURS = {"\033&v0S"sv, "\033&v1S"sv, "\033&v2S"sv, "\033&v4S"sv, ""sv, ""sv};

constexpr std::array<PclProfile, 2> PROFILES = {{
    {"pclraster", {"\033*t75R"sv, "\033*rA"sv}, "    "sv, PCL_STYLES, 2, true},
    {"pclcolor", {"\033*t90R"sv, "\033*rA"sv, "\033&v0S"sv, "\033&l9D"sv}, "       "sv, PCL_COLOURS, 4, false},
}};

using namespace geometry;

// Pixels X = 1..50 of row Y, leftmost first in bit 7 of each byte.
std::string row_data(const ICON_TYPE& icon, int Y) {
    std::string data(RASTER_ROW_BYTES, '\0');
    for (int m = 1; m <= RASTER_ROW_BYTES; ++m) {
        data[m - 1] = char(pack_pixels(icon, stripe_top(m), Y, 1, 0, stripe_rows(m), BitOrder::FirstPixelHigh));
    }
    return data;
}

class PclRenderer : public Renderer {
public:
    PclRenderer(const PclProfile& profile, const Job& job, const Job& right) : profile_(profile), job_(job), right_(right) {
        const int across = profile.reads_across ? job.CNF.LABELS_ACROSS : 1;
        across_ = (across == 1 || across == 2) ? across : 0;
        make_pattern();
    }

    void prologue(BIOSPRT& out) override {
        for (auto command : profile_.prologue) out.PRINT_STRING(command);
    }

    int labels_per_pass() const override { return across_; }

    void copy(BIOSPRT& out) override { pattern_.send(out); }

    void jobs_changed(bool icons) override {
        if (icons || made_for_ != PatternKey::of(profile_.styles, job_)) make_pattern();
    }

private:
    using Rows = std::array<std::string, ICON_SIZE>;
    static const Rows& rows_of(const ICON_TYPE& icon) {
        // An address list prints the same icon (or two) label after label.
        thread_local IconMemo<Rows> made;
        return made.get(icon, [](const ICON_TYPE& i) {
            Rows rows;
            for (int Y = 1; Y <= ICON_SIZE; ++Y) rows[Y - 1] = row_data(i, Y);
            return rows;
        });
    }

    // The 50 raster rows, the text lines after rows 6, 14, ..., 46, the end
    // of the raster graphic and the empty lines after it.
    void make_pattern() {
        made_for_ = PatternKey::of(profile_.styles, job_);
        std::array<std::string, ICON_SIZE> row_commands;
        if (job_.has_icon()) {
            const Rows& left = rows_of(job_.ICON);
            const Rows& right_rows = across_ == 2 ? rows_of(right_.ICON) : left;
            for (int Y = 1; Y <= ICON_SIZE; ++Y) row_commands[Y - 1] = row_command(left[Y - 1], right_rows[Y - 1]);
        } else {
            row_commands.fill("\033*b0W");
        }
        pattern_.clear();
        for (int Y = 1; Y <= ICON_SIZE; ++Y) {
            pattern_ += row_commands[Y - 1];
            if (job_.PRINT_ALL && raster_row_carries_text(Y)) add_text(text_line_after_row(Y));
        }
        pattern_ += "\033*rB"sv;
        for (int i = 0; i < profile_.end_lines; ++i) pattern_ += "\r\n"sv;
    }

    std::string row_command(const std::string& left, const std::string& right) const {
        std::string data = left;
        if (across_ == 2) data += std::string(TWO_ACROSS_GAP_BYTES, '\0') + right;
        return "\033*b" + std::to_string(data.size()) + "W" + data;
    }

    // Text line n; two across, a carriage return and the right label's line
    // in the second column.
    void add_text(int n) {
        const std::string_view indent = job_.has_icon() ? profile_.indent : ""sv;
        (pattern_ += indent) += made_for_.style;
        pattern_ += job_.THELABEL.ADDRESS[n - 1];
        if (across_ == 2) {
            (pattern_ += '\r') += indent;
            (pattern_ += spaces(SECOND_TEXT_COLUMN)) += made_for_.style;
            pattern_ += right_.THELABEL.ADDRESS[n - 1];
        }
    }

    const PclProfile& profile_;
    const Job& job_;
    const Job& right_;  // the label on the right, two across
    int across_ = 1;
    PatternKey made_for_;
    CopyPattern pattern_;
};

// Pages of dots as PCL raster rows at the dialect's resolution, each page
// one raster graphic; a white row is an empty one. The colour printer prints
// them in black.
class PclPageGraphics : public PageGraphics {
public:
    PclPageGraphics(const PclProfile& profile, int dots_per_inch) {
        out_ += "\033*t" + std::to_string(dots_per_inch) + "R";
        if (&profile.styles == &PCL_COLOURS) out_ += PCL_COLOURS[0];
    }
    void start_page(int width) override {
        row_bytes_ = std::size_t(width + 7) / 8;
        out_ += "\033*rA"sv;
    }
    void row(const unsigned char* dots) override {
        std::size_t used = row_bytes_;
        while (used > 0 && dots[used - 1] == 0) --used;
        (out_ += "\033*b" + std::to_string(used) + "W").append(reinterpret_cast<const char*>(dots), used);
    }
    void end_page() override { out_ += "\033*rB"sv; }

private:
    std::size_t row_bytes_ = 0;
};

}  // namespace

std::unique_ptr<PageGraphics> make_pcl_page_graphics(std::string_view profile, int dots_per_inch) {
    for (const auto& p : PROFILES) {
        if (p.name == profile) return std::make_unique<PclPageGraphics>(p, dots_per_inch);
    }
    return nullptr;
}

std::unique_ptr<Renderer> make_pcl_renderer(std::string_view profile, const Job& job, const Job& right) {
    for (const auto& p : PROFILES) {
        if (p.name == profile) return std::make_unique<PclRenderer>(p, job, right);
    }
    return nullptr;
}

}  // namespace tg
