// Whole pages of dots in a dialect's own graphics command: what a picture or
// a document that arrives as raster becomes on a label printer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tg {

// Rows hold `width` dots, the leftmost in bit 7 of the first byte, 1 for
// black. A white row or band becomes paper feed only.
class PageGraphics {
public:
    virtual ~PageGraphics() = default;
    virtual void start_page(int width) = 0;
    virtual void row(const unsigned char* dots) = 0;
    virtual void end_page() = 0;
    // The bytes made so far, the dialect's opening commands first.
    std::string& bytes() { return out_; }

protected:
    std::string out_;
};

// Dialects whose graphics print eight rows in one pass: the rows are
// gathered into bands of columns, one byte a column.
class BandedGraphics : public PageGraphics {
public:
    void start_page(int width) override;
    void row(const unsigned char* dots) override;
    void end_page() override;

protected:
    // `top_row_high`: the band's top row is bit 7 of a column (else bit 0).
    explicit BandedGraphics(bool top_row_high) : top_row_high_(top_row_high) {}
    // One band: its columns up to the last one with a dot (none for a white
    // band), and its height in rows (8, or fewer at the foot of a page).
    virtual void band(std::string_view columns, int rows) = 0;

private:
    void finish_band();
    bool top_row_high_;
    int width_ = 0, rows_ = 0;
    std::string dots_;  // the band's rows as they came
    std::string columns_;
};

std::unique_ptr<PageGraphics> make_escp_page_graphics(std::string_view profile);
std::unique_ptr<PageGraphics> make_pcl_page_graphics(std::string_view profile, int dots_per_inch);
std::unique_ptr<PageGraphics> make_escs_page_graphics();

}  // namespace tg
