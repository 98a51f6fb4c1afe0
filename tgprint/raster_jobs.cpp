// Raster documents on a label printer. A sender renders a page at its own
// size and resolution (CUPS sends grey at 240 dots an inch, square, whatever
// the printer's dots): each page is kept as it came, placed on the label
// with its shape kept (IPP's print-scaling, fit by default), resampled to
// the dialect's dots, which are not square on every printer, dithered with
// PAPPL's matrix, and sent through the driver's own graphics command. The
// job's bytes go to the printer whole, so that a printer that went away
// gets them again from the start.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tgprint/label_jobs.h"
#include "tgprint/printer_socket.h"

namespace tg {

namespace {

// A page is kept whole until its end; a sender cannot make it larger than this.
constexpr long MAX_PAGE_DOTS = 64L << 20;
// Resolutions a sender may render at; outside them a page is a mistake (or
// a page of a few dots made to cover a mile of labels).
constexpr unsigned LEAST_DPI = 50, MOST_DPI = 4800;
// The labels one page as wide as the label may run on over: its rows are
// made in memory before the page is sent.
constexpr double MOST_LABELS_OF_A_PAGE = 1000;
// The printer bytes of a job gather page by page in a scratch file, so that
// a sender's thousands of pages cost disk, not memory, and at most this.
constexpr std::uint64_t MAX_JOB_BYTES = std::uint64_t(1) << 30;

// The page as it came: the darkness of each dot, 0 white to 255 black.
struct SentPage {
    int width = 0, height = 0;
    double x_dpi = 0, y_dpi = 0;
    int bits = 8;
    bool ink_is_high = false;  // 255 is black (black_8), not white (sgray_8)
    std::vector<unsigned char> dark;
};

struct RasterJob {
    const DriverSpec* driver;
    std::unique_ptr<PageGraphics> graphics;
    SentPage page;
    pappl_scaling_t scaling;
    pappl_dither_t dither;
    int scratch = -1;
    std::uint64_t kept = 0;  // bytes in the scratch file
    ~RasterJob() {
        if (scratch >= 0) ::close(scratch);
    }
};

// Moves the bytes made so far into the scratch file; false when it cannot.
bool keep_bytes(RasterJob& r) {
    std::string& bytes = r.graphics->bytes();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(r.scratch, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    r.kept += bytes.size();
    bytes.clear();
    return r.kept <= MAX_JOB_BYTES;
}

// Sends the scratch file's bytes from its start, once for each copy: the
// framework repeats no raster page itself.
bool send_kept(RasterJob& r, pappl_job_t* job, int copies, pappl_device_t* device) {
    char buffer[1 << 16];
    for (int c = 0; c < copies && !papplJobIsCanceled(job); ++c) {
        if (::lseek(r.scratch, 0, SEEK_SET) != 0) return false;
        for (ssize_t n; (n = ::read(r.scratch, buffer, sizeof buffer)) != 0;) {
            if (n < 0 || papplDeviceWrite(device, buffer, std::size_t(n)) < 0) return false;
        }
    }
    return true;
}

RasterJob& raster_job(pappl_job_t* job) { return *static_cast<RasterJob*>(papplJobGetData(job)); }

// `v` as a dot from 0 to `sent`, converted only once it is within them.
int dot_within(double v, int sent) {
    if (!(v > 0)) return 0;
    return v >= sent ? sent : int(v);
}

// For each dot of the label along one axis, the range of the sent page's dots
// it covers: `dots` label dots of `dpi`, the page `sent` dots of `sent_dpi`
// scaled by `scale` and moved by `offset` inches.
std::vector<std::pair<int, int>> covered(int dots, double dpi, int sent, double sent_dpi, double scale, double offset) {
    std::vector<std::pair<int, int>> ranges(std::size_t(std::max(dots, 0)));
    for (int d = 0; d < dots; ++d) {
        const double from = (d / dpi - offset) / scale * sent_dpi, to = ((d + 1) / dpi - offset) / scale * sent_dpi;
        const double first = std::floor(from), last = std::max(first + 1, std::ceil(to));
        ranges[std::size_t(d)] = {dot_within(first, sent), dot_within(last, sent)};
    }
    return ranges;
}

double scale_for(const SentPage& page, const LabelFacts& label, pappl_scaling_t scaling) {
    const double fit = std::min(label.width_inches / (page.width / page.x_dpi), label.pitch_inches / (page.height / page.y_dpi));
    const double fill = std::max(label.width_inches / (page.width / page.x_dpi), label.pitch_inches / (page.height / page.y_dpi));
    if (scaling & PAPPL_SCALING_FILL) return fill;
    if (scaling & PAPPL_SCALING_NONE) return 1.0;
    if (scaling & (PAPPL_SCALING_AUTO | PAPPL_SCALING_AUTO_FIT)) return std::min(1.0, fit);
    return fit;
}

// How many labels a page takes: one, or for a page as wide as the label and
// longer, as many as its length needs, printed as it is.
double labels_of(const SentPage& page, const LabelFacts& label) {
    const double width = page.width / page.x_dpi, length = page.height / page.y_dpi;
    if (std::abs(width - label.width_inches) > 0.02 * label.width_inches || length <= 1.02 * label.pitch_inches) return 1;
    return std::ceil(length / label.pitch_inches - 0.02);
}

// Why a page of this header cannot print on the label; none when it can.
std::optional<std::string> page_refused(const cups_page_header2_t& h, const LabelFacts& label) {
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.HWResolution[0] == 0 || h.HWResolution[1] == 0 ||
        long(h.cupsWidth) * long(h.cupsHeight) > MAX_PAGE_DOTS) {
        return "a raster page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
               " dots is more than a label printer takes";
    }
    for (const unsigned dpi : h.HWResolution) {
        if (dpi < LEAST_DPI || dpi > MOST_DPI) {
            return "a raster page at " + std::to_string(h.HWResolution[0]) + " x " + std::to_string(h.HWResolution[1]) +
                   " dots an inch; a label printer takes " + std::to_string(LEAST_DPI) + " to " + std::to_string(MOST_DPI);
        }
    }
    const SentPage page{int(h.cupsWidth), int(h.cupsHeight), double(h.HWResolution[0]), double(h.HWResolution[1]), 8, false, {}};
    if (labels_of(page, label) > MOST_LABELS_OF_A_PAGE) {
        return "a raster page " + std::to_string(long(page.height / page.y_dpi)) + " inches long runs over more than " +
               std::to_string(long(MOST_LABELS_OF_A_PAGE)) + " labels";
    }
    return std::nullopt;
}

// The page a header starts, its dots still white.
SentPage sent_page(const cups_page_header2_t& h) {
    SentPage page{int(h.cupsWidth), int(h.cupsHeight), double(h.HWResolution[0]), double(h.HWResolution[1]), int(h.cupsBitsPerPixel),
                  h.cupsColorSpace == CUPS_CSPACE_K, {}};
    page.dark.assign(std::size_t(page.width) * std::size_t(page.height), 0);
    return page;
}

// Line `y` of the page as the sender wrote it.
void keep_line(SentPage& page, unsigned y, const unsigned char* line) {
    if (y >= unsigned(page.height)) return;
    unsigned char* dark = page.dark.data() + std::size_t(y) * std::size_t(page.width);
    for (int x = 0; x < page.width; ++x) {
        if (page.bits == 1) dark[x] = (line[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
        else dark[x] = page.ink_is_high ? line[x] : 255 - line[x];
    }
}

// The page placed on its labels, row after row in the dialect's dots.
void print_page_on_label(RasterJob& r) {
    const SentPage& page = r.page;
    const LabelFacts& label = r.driver->label;
    const int labels = int(labels_of(page, label));  // a page of more was refused at its start
    const double length = labels * label.pitch_inches;
    const int width = int(std::lround(label.width_inches * label.graphics_x_dpi));
    const int height = int(std::lround(length * label.graphics_y_dpi));
    const double scale = labels > 1 ? 1.0 : scale_for(page, label, r.scaling);
    const double left = (label.width_inches - page.width / page.x_dpi * scale) / 2;
    const double top = labels > 1 ? 0.0 : (length - page.height / page.y_dpi * scale) / 2;
    const auto columns = covered(width, label.graphics_x_dpi, page.width, page.x_dpi, scale, left);
    const auto rows = covered(height, label.graphics_y_dpi, page.height, page.y_dpi, scale, top);
    std::vector<unsigned char> dots(std::size_t(width + 7) / 8);
    r.graphics->start_page(width);
    for (int y = 0; y < height; ++y) {
        std::fill(dots.begin(), dots.end(), 0);
        const auto [y0, y1] = rows[std::size_t(y)];
        for (int x = 0; x < width && y1 > y0; ++x) {
            const auto [x0, x1] = columns[std::size_t(x)];
            if (x1 <= x0) continue;
            long sum = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const unsigned char* line = page.dark.data() + std::size_t(sy) * std::size_t(page.width);
                for (int sx = x0; sx < x1; ++sx) sum += line[sx];
            }
            if (sum / (long(y1 - y0) * (x1 - x0)) > r.dither[y & 15][x & 15]) dots[std::size_t(x / 8)] |= 0x80 >> (x % 8);
        }
        r.graphics->row(dots.data());
    }
    r.graphics->end_page();
}

bool start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*) {
    const DriverSpec* driver = find_driver(papplPrinterGetDriverName(papplJobGetPrinter(job)));
    if (!driver) return fail_job(job, "the printer's driver is not one of tgprint's");
    std::unique_ptr<RasterJob> r(new RasterJob{driver, make_page_graphics(*driver), {}, options->print_scaling, {}});
    std::memcpy(r->dither, options->dither, sizeof r->dither);
    if ((r->scratch = scratch_file()) < 0) return fail_job(job, std::string("no scratch file in the spool folder: ") + std::strerror(errno));
    papplJobSetData(job, r.release());
    return true;
}

bool start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
    RasterJob& r = raster_job(job);
    if (const auto why = page_refused(options->header, r.driver->label)) return fail_job(job, *why);
    r.page = sent_page(options->header);
    return true;
}

bool write_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
    keep_line(raster_job(job).page, y, line);
    return true;
}

bool end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    RasterJob& r = raster_job(job);
    print_page_on_label(r);
    r.page.dark = {};
    if (keep_bytes(r)) return true;
    return fail_job(job, r.kept > MAX_JOB_BYTES ? "the job makes more than a gigabyte of printer bytes" : "the spool folder took no more bytes");
}

bool end_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    // PAPPL ends a job it started even when a page failed.
    const std::unique_ptr<RasterJob> r(static_cast<RasterJob*>(papplJobGetData(job)));
    papplJobSetData(job, nullptr);
    if (!r || !keep_bytes(*r)) return false;
    if (const auto why = deliver_job(job, device, [&] { return send_kept(*r, job, std::max(1, options->copies), device); })) return fail_job(job, *why);
    return true;
}

}  // namespace

std::string picture_on_label(const DriverSpec& driver, GreyPicture picture, pappl_scaling_t scaling, const pappl_dither_t& dither) {
    RasterJob r{&driver, make_page_graphics(driver), {}, scaling, {}};
    std::memcpy(r.dither, dither, sizeof r.dither);
    const double dpi = driver.label.graphics_x_dpi;
    r.page = {picture.width, picture.height, dpi, dpi, 8, true, std::move(picture.dark)};
    print_page_on_label(r);
    return std::move(r.graphics->bytes());
}

void print_raster_through_graphics(pappl_pr_driver_data_t* data) {
    // Raster comes as the sender made it, in grey: PAPPL 1.3 turns grey into
    // black dots only when the page is the printer's own size, and writes
    // past its buffer when a sender's page is wider.
    data->raster_types = pappl_raster_type_t(PAPPL_PWG_RASTER_TYPE_BLACK_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8);
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->rstartjob_cb = caught<start_job>;
    data->rstartpage_cb = caught<start_page>;
    data->rwriteline_cb = caught<write_line>;
    data->rendpage_cb = caught<end_page>;
    data->rendjob_cb = caught<end_job>;
}

}  // namespace tg
