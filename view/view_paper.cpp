#include "view/view_paper.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "shared/cp437.h"

namespace tg {

namespace {

// Characters are drawn at most this many pixels high, so nothing is drawn
// further above the print head.
constexpr int MAX_GLYPH = 200;
// Final rows are packed this many at a time.
constexpr int BAND_ROWS = 64;

bool white(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 255; });
}

}  // namespace

void MemoryPages::start_page(int width, int height) {
    pages.emplace_back(width, height, WHITE);
    next_row_ = 0;
}

void MemoryPages::page_row(const std::uint8_t* rgb) {
    Canvas& page = pages.back();
    if (next_row_ < page.height()) std::copy_n(rgb, std::size_t(page.width()) * 3, page.row(next_row_));
    ++next_row_;
}

Rgb MemoryPages::at(double x, double y) const {
    const auto page = std::size_t(y / options_.page_inches);
    if (page >= pages.size()) return WHITE;
    const double in_page = y - double(page) * options_.page_inches;
    return pages[page].get(int((x + options_.margin_inches) * options_.dpi), int((in_page + options_.margin_inches) * options_.dpi));
}

// Loaded fonts, kept for the whole run: loading costs more than drawing.
struct Paper::FontCache {
    std::map<std::pair<int, int>, std::unique_ptr<Font>> loaded;
    const Font& get(Face face, int px) {
        auto& f = loaded[{int(face), px}];
        if (!f) f = std::make_unique<Font>(face, px);
        return *f;
    }
};

// One cache for every paper of the program: loading a font costs more than
// drawing a page. A paper holds it, so it lives as long as any paper does.
std::shared_ptr<Paper::FontCache> Paper::shared_fonts() {
    static const std::shared_ptr<FontCache> fonts = std::make_shared<FontCache>();
    return fonts;
}

Paper::Paper(const ViewOptions& options, PageSink& pages)
    : dpi_(std::clamp(options.dpi, 30, 1200)),
      margin_(int(std::clamp(options.margin_inches, 0.0, 2.0) * dpi_)),
      width_(int(options.page_width_inches * dpi_) + 2 * margin_),
      page_rows_(std::int64_t(std::clamp(options.page_inches, 1.0, 200.0) * dpi_)),
      limit_rows_(page_rows_ * std::max(1L, options.max_pages)),
      max_pages_(std::max(1L, options.max_pages)),
      sink_(pages),
      window_(width_, 0, WHITE),
      fonts_(shared_fonts()) {
    // The top margin of the first page is paper too: what a printer puts
    // above its first row (the top of a first text line) is drawn there.
    settled_ = -margin_;
}

// Rows from the top of the paper; positions past the last page allowed (or
// not a number) stand just past it, so no position can wrap around.
std::int64_t Paper::row_of(double y) const {
    const double row = std::round(y * dpi_);
    if (!(row < double(limit_rows_))) return limit_rows_;
    return row < 0 ? 0 : std::int64_t(row);
}

void Paper::reach(std::int64_t row) {
    row = std::min(row, limit_rows_);
    lowest_ = std::max(lowest_, row);
    if (row - settled_ > window_.height()) window_.resize_height(int(row - settled_), WHITE);
}

void Paper::fill(double x, double y, double w, double h, Rgb colour) {
    // Edges to the nearest pixel: positions summed from many small steps
    // carry rounding errors that floor() would turn into gaps.
    const std::int64_t y0 = std::max(row_of(y), settled_), y1 = std::min(std::max(row_of(y + h), row_of(y) + 1), limit_rows_);
    if (y1 <= y0 || !(x * dpi_ < width_) || !((x + w) * dpi_ > -margin_)) return;
    const int x0 = margin_ + int(std::lround(x * dpi_));
    const int x1 = std::max(x0 + 1, margin_ + int(std::lround((x + w) * dpi_)));
    reach(y1);
    window_.fill(x0, int(y0 - settled_), x1 - x0, int(y1 - y0), colour);
}

void Paper::text(double x, double y, unsigned char c, double cell_width, double em, bool bold, Rgb colour) {
    // A little under the point size: at a picture's coarser dots, rounding
    // and smoothed edges would otherwise run a line of digits into the next
    // one 8/75 inch below, where the printers' finer dots keep them apart.
    constexpr double PRINTER_COURIER = 0.96;
    const int px = std::clamp(int(std::lround(em * PRINTER_COURIER * dpi_)), 4, MAX_GLYPH);
    const std::int64_t baseline = row_of(y);
    if (baseline >= limit_rows_ || !(x * dpi_ < width_) || x < 0) return;
    reach(baseline + px / 2);
    // The printers' own text is Courier; DejaVu's capitals would be half as
    // tall again and run into the next line.
    const Font& font = fonts_->get(bold ? Face::CourierBold : Face::Courier, px);
    const char32_t ch = cp437_char(c);
    const int natural = std::max(1, font.char_width(ch));
    const int stretch = std::clamp(int(std::lround(cell_width * dpi_ / natural)), 1, 8);
    font.draw_char(window_, margin_ + int(std::lround(x * dpi_)), int(baseline - settled_), ch, colour, stretch);
}

void Paper::head_at(double y) {
    const std::int64_t head = row_of(y);
    if (head >= limit_rows_) {
        settle_to(limit_rows_);
        throw PaperLimit("the stream feeds more than " + std::to_string(max_pages_) + " pages of paper");
    }
    settle_to(head - MAX_GLYPH - 1);
}

// Rows above `row` are final: packed into bands, and each page that they
// complete is handed over.
void Paper::settle_to(std::int64_t row) {
    while (settled_ < row) {
        const std::int64_t page_end = (pages_done_ + 1) * page_rows_;
        const int rows = int(std::min<std::int64_t>({row, page_end, settled_ + BAND_ROWS}) - settled_);
        keep_band(rows);
        if (settled_ == page_end) hand_over_page(int(page_rows_), false);
    }
}

// Final rows are kept as runs of one colour: printed paper is mostly long
// runs of white, so they pack small, and packing and unpacking them cost far
// less than a general compressor.
namespace {

void pack_row(const std::uint8_t* row, int width, std::string& into) {
    for (int x = 0; x < width;) {
        const std::uint8_t* p = row + 3 * x;
        int run = 1;
        while (x + run < width && run < 65535 && std::equal(p, p + 3, row + 3 * (x + run))) ++run;
        into += char(run & 0xFF);
        into += char(run >> 8);
        into.append(reinterpret_cast<const char*>(p), 3);
        x += run;
    }
}

// Unpacks one row from `at`; returns where the next row begins.
std::size_t unpack_row(const std::string& packed, std::size_t at, int width, std::uint8_t* row) {
    for (int x = 0; x < width && at + 5 <= packed.size(); at += 5) {
        const int run = static_cast<unsigned char>(packed[at]) | static_cast<unsigned char>(packed[at + 1]) << 8;
        for (int i = 0; i < run && x < width; ++i, ++x) std::copy_n(packed.data() + at + 2, 3, row + 3 * x);
    }
    return at;
}

}  // namespace

void Paper::keep_band(int rows) {
    const int held = std::min(rows, window_.height());
    const std::size_t bytes = std::size_t(width_) * 3 * std::size_t(held);
    Band band{rows, {}};
    if (held > 0 && !white(window_.row(0), bytes)) {
        for (int y = 0; y < held; ++y) pack_row(window_.row(y), width_, band.packed);
    }
    // Bands of white rows in a row are one band.
    if (band.packed.empty() && !bands_.empty() && bands_.back().packed.empty()) bands_.back().rows += rows;
    else bands_.push_back(std::move(band));
    window_.drop_top_rows(held);
    settled_ += rows;
}

void Paper::hand_over_page(int content_rows, bool with_window) {
    const int height = std::clamp(content_rows + 2 * margin_, dpi_, int(page_rows_) + 2 * margin_);
    sink_.start_page(width_, height);
    const std::vector<std::uint8_t> blank(std::size_t(width_) * 3, 255);
    int sent = 0;
    const auto send = [&](const std::uint8_t* row) {
        if (sent++ < height) sink_.page_row(row);
    };
    // The first page's top margin came with its rows.
    for (int i = 0; pages_done_ > 0 && i < margin_; ++i) send(blank.data());
    std::vector<std::uint8_t> row(blank.size());
    for (const Band& band : bands_) {
        std::size_t at = 0;
        for (int i = 0; i < band.rows; ++i) {
            if (at >= band.packed.size()) {
                send(blank.data());
                continue;
            }
            at = unpack_row(band.packed, at, width_, row.data());
            send(row.data());
        }
    }
    for (int y = 0; with_window && y < window_.height(); ++y) send(window_.row(y));
    while (sent < height) send(blank.data());
    sink_.end_page();
    bands_.clear();
    ++pages_done_;
}

void Paper::finish() {
    // Marks that reach into the next page (a character across the cut)
    // hand over the page above them whole.
    while (lowest_ > (pages_done_ + 1) * page_rows_) settle_to((pages_done_ + 1) * page_rows_);
    const std::int64_t page_start = pages_done_ * page_rows_;
    if (lowest_ <= page_start && pages_done_ > 0) return;  // nothing on a page after the last one
    hand_over_page(int(std::max<std::int64_t>(lowest_ - page_start, 0)), true);
}

}  // namespace tg
