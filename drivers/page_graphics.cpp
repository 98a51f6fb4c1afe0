/*
 * Collects up to eight rows of packed dots, then turns them into one byte per dot column, with the
 * top row in bit 7 or bit 0, and hands the band to the dialect's band(). start_page must come
 * first, since it sets the width.
 */
#include "drivers/page_graphics.h"

namespace tg {

void BandedGraphics::start_page(int width) {
    width_ = width;
    rows_ = 0;
    dots_.clear();
}

void BandedGraphics::row(const unsigned char* dots) {
    dots_.append(reinterpret_cast<const char*>(dots), std::size_t(width_ + 7) / 8);
    if (++rows_ == 8) finish_band();
}

void BandedGraphics::end_page() {
    if (rows_ > 0) finish_band();
}

void BandedGraphics::finish_band() {
    const std::size_t row_bytes = std::size_t(width_ + 7) / 8;
    columns_.assign(std::size_t(width_), '\0');
    std::size_t used = 0;
    for (int r = 0; r < rows_; ++r) {
        const unsigned char bit = top_row_high_ ? (0x80 >> r) : (1 << r);
        const auto* line = reinterpret_cast<const unsigned char*>(dots_.data()) + std::size_t(r) * row_bytes;
        for (std::size_t x = 0; x < std::size_t(width_); ++x) {
            if (line[x / 8] & (0x80 >> (x % 8))) {
                columns_[x] = char(columns_[x] | bit);
                // used ends just after the rightmost black dot, so white columns at the right are
                // not sent. A dot at x = 9 gives used = 10.
                used = std::max(used, x + 1);
            }
        }
    }
    band(std::string_view(columns_).substr(0, used), rows_);
    rows_ = 0;
    dots_.clear();
}

}  // namespace tg
