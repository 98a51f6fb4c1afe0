// The paper a printer stream is drawn on: as long as the stream feeds it,
// cut into pages that are handed over one at a time, so that memory follows
// the few rows the print head can still reach, not the length of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures/picture.h"

namespace tg {

struct ViewOptions {
    int dpi = 240;                       // pixels per inch of the picture
    double page_width_inches = 8.5;
    double page_inches = 50;             // the paper is cut into pages of this length
    double margin_inches = 0.25;         // white paper around what the printer can reach
    long max_pages = 1000;               // a stream that feeds more paper is stopped
    std::uint64_t max_input_bytes = std::uint64_t(1) << 30;
};

// One line per kind of trouble met in the stream; and notes, about what a
// stream does on purpose that a user may wonder at.
struct Warnings {
    std::set<std::string> kinds;
    std::set<std::string> notes;
    void add(const std::string& kind) { kinds.insert(kind); }
    void note(const std::string& what) { notes.insert(what); }
};

// Takes finished pages, row by row from the top.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual void start_page(int width, int height) = 0;
    virtual void page_row(const std::uint8_t* rgb) = 0;
    virtual void end_page() = 0;
};

// Pages kept whole in memory: for tests and small streams.
class MemoryPages : public PageSink {
public:
    explicit MemoryPages(const ViewOptions& options) : options_(options) {}
    void start_page(int width, int height) override;
    void page_row(const std::uint8_t* rgb) override;
    void end_page() override {}
    std::vector<Canvas> pages;
    // The colour at a point of the paper, in inches from its top left corner.
    Rgb at(double x, double y) const;

private:
    ViewOptions options_;
    int next_row_ = 0;
};

// The stream fed more paper than --max-pages allows.
struct PaperLimit : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Paper {
public:
    Paper(const ViewOptions& options, PageSink& pages);
    int dpi() const { return dpi_; }
    // A rectangle in inches from the top left corner of the paper.
    void fill(double x, double y, double w, double h, Rgb colour);
    // Code page 437 character c with its baseline at y; cell_width is the
    // advance per character, em the character's size.
    void text(double x, double y, unsigned char c, double cell_width, double em, bool bold, Rgb colour);
    // The print head stands at y: nothing will be drawn higher up than a
    // character's height above it, so the rows above are final. Throws
    // PaperLimit once y passes the last page allowed.
    void head_at(double y);
    // Hands over the last page: down to the lowest mark and a margin.
    void finish();
    long pages_done() const { return pages_done_; }

private:
    struct Band {
        int rows;
        std::string packed;  // runs of a colour, row after row; empty: white rows
    };
    std::int64_t row_of(double y) const;
    void reach(std::int64_t row);  // the window holds rows up to `row`
    void settle_to(std::int64_t row);
    void keep_band(int rows);
    void hand_over_page(int content_rows, bool with_window);

    int dpi_;
    int margin_;  // pixels
    int width_;
    std::int64_t page_rows_;
    std::int64_t limit_rows_;
    long max_pages_;
    PageSink& sink_;
    long pages_done_ = 0;
    std::int64_t settled_ = 0;  // rows above are final: in bands_, or handed over
    std::int64_t lowest_ = 0;   // one past the lowest row drawn on
    std::vector<Band> bands_;   // the final rows of the current page
    Canvas window_;             // rows from settled_ on
    struct FontCache;
    static std::shared_ptr<FontCache> shared_fonts();
    std::shared_ptr<FontCache> fonts_;
};

}  // namespace tg
