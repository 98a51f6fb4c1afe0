/*
 * Draws a window of a document's labels by writing its printer bytes into a string and
 * interpreting them onto one in-memory page that is then turned into PNG bytes. It also keeps each
 * job's thumbnail as a png and txt pair in the spool folder. One mutex, one condition variable and
 * two counters, shared by every DrawingTurn, bound how many drawings run at once. A DrawingTurn
 * takes a slot in its constructor and gives it back in its destructor. Called without a document,
 * job_thumbnail reads the stored pair first and draws under a turn only when that fails; given a
 * document, it draws at once.
 */
#include "tgprint/label_pictures.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/files.h"
#include "tgprint/label_jobs.h"
#include "view/label_view.h"

namespace tg {

namespace {

// Error site passed with every thumbnail file read and write.
constexpr ErrorSite AT_THUMBNAIL{0x0000, 0x0804};

// A port that keeps the stream for drawing.
class StreamPort : public PortSink {
public:
    explicit StreamPort(std::string& into) : into_(into) {}
    // Every write appends to the caller's string, which must outlive the port; close keeps the
    // bytes for draw_labels.
    void write(std::string_view bytes) override { into_.append(bytes); }
    void close() override {}

private:
    std::string& into_;
};

// Thumbnails show the first two labels at 50 dots per inch.
constexpr int THUMBNAIL_LABELS = 2;
constexpr int THUMBNAIL_DPI = 50;

// The thumbnail's picture (png) and its alt text (txt).
std::string thumbnail_file(pappl_job_t* job, const char* kind) {
    char name[64];
    // For printer 1 and job 42 this gives /p00001j000000042-thumb.png: the ids keep each job's
    // pair apart, and the leading slash joins the name to the spool folder.
    std::snprintf(name, sizeof name, "/p%05dj%09d-thumb.%s", papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job), kind);
    return spool_folder() + name;
}

// Drawn at once, and waiting for a turn at most, and for how long.
constexpr int DRAWING_AT_ONCE = 2, WAITING_AT_MOST = 6;
constexpr auto LONGEST_WAIT = std::chrono::seconds(60);

std::mutex turns_lock;
std::condition_variable turn_ended;
// drawing counts granted turns and waiting counts constructors blocked in wait_for; both change
// only under turns_lock.
int drawing = 0, waiting = 0;

}  // namespace

DrawingTurn::DrawingTurn() {
    std::unique_lock hold(turns_lock);
    // Refused at once only when every slot and every waiting place is taken: with 2 drawing and 6
    // waiting, granted_ stays false. With 2 drawing and 5 waiting, it waits instead.
    if (drawing >= DRAWING_AT_ONCE && waiting >= WAITING_AT_MOST) return;
    ++waiting;
    // The predicate is checked before any wait, so a free slot is taken at once; after 60 seconds
    // without one, granted_ is false and nothing is counted.
    granted_ = turn_ended.wait_for(hold, LONGEST_WAIT, [] { return drawing < DRAWING_AT_ONCE; });
    --waiting;
    if (granted_) ++drawing;
}

DrawingTurn::~DrawingTurn() {
    // Only a granted turn frees a slot; the single notify comes after the lock is released, and
    // the woken waiter's predicate checks the count again.
    if (!granted_) return;
    {
        const std::lock_guard hold(turns_lock);
        --drawing;
    }
    turn_ended.notify_one();
}

std::optional<DrawnLabels> draw_labels(const DriverSpec& driver, const LabelDocument& document, long first, long count, int dpi) {
    DrawnLabels drawn;
    std::string stream;
    long written = 0;
    try {
        // Any exception while writing the labels means no picture.
        written = document.write(std::make_unique<StreamPort>(stream), first, count, {}, &drawn.first_line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (written == 0 || stream.empty()) return std::nullopt;
    ViewOptions view;
    view.dpi = dpi;
    view.page_width_inches = driver.label.width_inches + 0.5;
    // The page height rounds the written labels up to whole rows: 3 labels two across make 2 rows,
    // so 2 pitches.
    view.page_inches = driver.label.pitch_inches * double((written + document.across() - 1) / document.across());
    view.margin_inches = 0.1;
    view.max_pages = 1;
    MemoryPages pages(view);
    Paper paper(view, pages);
    Warnings warnings;
    // The stream's own dialect wins over the driver's whenever it can be detected.
    const Dialect dialect = detect_dialect(stream).value_or(driver.dialect);
    try {
        draw_stream(stream, dialect, paper, warnings, dialect == Dialect::Escp && needs_automatic_line_feed(stream));
    } catch (const PaperLimit&) {  // a picture's feed past its label
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (pages.pages.empty()) return std::nullopt;
    drawn.png = png_bytes(pages.pages.front());
    return drawn;
}

void remove_thumbnail(pappl_job_t* job) {
    for (const char* kind : {"png", "txt"}) ::unlink(thumbnail_file(job, kind).c_str());
}

DrawnLabels job_thumbnail(pappl_job_t* job, const LabelDocument* document) {
    const std::string file = thumbnail_file(job, "png"), alt_file = thumbnail_file(job, "txt");
    if (!document) {
        try {
            return {read_whole_file(file, AT_THUMBNAIL), read_whole_file(alt_file, AT_THUMBNAIL)};
        } catch (const std::exception&) {
        }
    }
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    const char* document_file = papplJobGetFilename(job);
    if (!driver || !is_label_document(papplJobGetFormat(job) ? papplJobGetFormat(job) : "") || (!document && !document_file)) return {};
    std::optional<DrawnLabels> drawn;
    // Read for the jobs page, it takes a turn as previews do; one not drawn
    // now is drawn when next asked for.
    std::optional<DrawingTurn> turn;
    // emplace builds the DrawingTurn in place and its bool says whether the turn was granted; a
    // granted turn is held until the function returns.
    if (!document && !turn.emplace()) return {};
    try {
        if (document) {
            drawn = draw_labels(*driver, *document, 0, THUMBNAIL_LABELS, THUMBNAIL_DPI);
        } else {
            const LabelSettings settings(job);
            const LabelDocument own(*driver, settings, read_whole_file(document_file, AT_THUMBNAIL), papplJobGetFormat(job));
            drawn = draw_labels(*driver, own, 0, THUMBNAIL_LABELS, THUMBNAIL_DPI);
        }
        // The pair is written only for a drawn picture; a failed read or write gives an empty
        // result.
        if (drawn) {
            write_file_whole(alt_file, drawn->first_line, AT_THUMBNAIL);
            write_file_whole(file, drawn->png, AT_THUMBNAIL);
        }
    } catch (const std::exception&) {
        return {};
    }
    return drawn.value_or(DrawnLabels{});
}

}  // namespace tg
