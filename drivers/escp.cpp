// ESC/P dot-matrix labels: seven print lines a copy, each one stripe of
// eight icon rows as 8-dot column graphics, each icon column three times,
// with the six text lines to the right of the first six stripes.
#include <string>

#include "drivers/escp_profiles.h"
#include "shared/tg_utils.h"

namespace tg {

namespace {

constexpr int STRIPES = 7;
constexpr int COLUMN_REPEAT = 3;

class EscpRenderer : public Renderer {
public:
    EscpRenderer(const EscpProfile& profile, const Job& job)
        : profile_(profile), job_(job), style_(style_for(profile.styles, job.THELABEL.FONT)) {
        for (int n = 1; n <= STRIPES; ++n) stripe_[n - 1] = column_data(n);
    }

    void prologue(BIOSPRT& out) override {
        for (auto start : profile_.start) out.PRINT_STRING(start);
    }

    void copy(BIOSPRT& out) override {
        for (int n = 1; n <= STRIPES; ++n) send_print_line(out, n);
        out.PRINT_STRING(profile_.trailer);
        for (int i = 0; i < profile_.trailer_lines; ++i) out.PRINT_LINE("");
    }

    void epilogue(BIOSPRT& out) override { out.PRINT_STRING(profile_.epilogue); }

private:
    // 150 column bytes (each icon column three times, top row in bit 7) and,
    // on the six text lines, the space that parts icon and text. Empty for a
    // label without icon.
    std::string column_data(int n) const {
        std::string data;
        if (!job_.has_icon()) return data;
        const int top = 8 * n - 7;
        const int rows = n < STRIPES ? 8 : 2;
        for (int X = 1; X <= ICON_SIZE; ++X) {
            data.append(COLUMN_REPEAT, char(pack_pixels(job_.ICON, X, top, 0, 1, rows, BitOrder::FirstPixelHigh)));
        }
        if (n < STRIPES) data += ' ';
        return data;
    }

    void send_print_line(BIOSPRT& out, int n) {
        line_.assign(profile_.line_prefix);
        if (profile_.style_place == StylePlace::BeforeGraphics) line_ += style_;
        const char count = job_.has_icon() ? char(COLUMN_REPEAT * ICON_SIZE) : '\0';
        line_ += "\033Z"sv;
        line_ += count;
        line_ += '\0';
        line_ += stripe_[n - 1];
        if (n < STRIPES && job_.PRINT_ALL) {
            if (profile_.style_place == StylePlace::WithText) line_ += style_;
            line_ += job_.THELABEL.ADDRESS[n - 1].text();
        }
        if (profile_.line_end == LineEnd::CR) {
            line_ += '\r';
            out.PRINT_STRING(line_);
        } else {
            out.PRINT_LINE(line_);
        }
    }

    const EscpProfile& profile_;
    const Job& job_;
    std::string_view style_;
    std::array<std::string, STRIPES> stripe_;
    std::string line_;
};

}  // namespace

const EscpProfile* find_escp_profile(char letter) {
    for (const auto& p : escp::PROFILES) {
        if (p.letter == letter) return &p;
    }
    return nullptr;
}

std::unique_ptr<Renderer> make_escp_renderer(char letter, const Job& job) {
    return std::make_unique<EscpRenderer>(*find_escp_profile(letter), job);
}

}  // namespace tg
