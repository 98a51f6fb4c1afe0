// libFuzzer target: a raster page as a sender describes it (size,
// resolution, bits, colour space, scaling) and its lines, placed on each
// driver's label through its dialect's graphics. The page's reading is the
// server's own (tgprint/raster_jobs.cpp, included whole for the functions it
// keeps to itself); the parts of the server it calls on are stood in for
// below, as a page never reaches them here.
#include "tgprint/raster_jobs.cpp"

namespace tg {

int scratch_file() { return -1; }
bool fail_job(pappl_job_t*, const std::string&) { return false; }
std::optional<std::string> deliver_job(pappl_job_t*, pappl_device_t*, const std::function<bool()>&) { return std::nullopt; }

}  // namespace tg

namespace {

unsigned two_bytes(const std::uint8_t* at) { return unsigned(at[0]) << 8 | at[1]; }

}  // namespace

// 12 bytes of header: driver, width, height, x and y resolution (two bytes
// each), then bits, colour space and scaling in one; the page's lines after.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) return 0;
    const auto drivers = tg::all_drivers();
    const tg::DriverSpec& driver = drivers[data[0] % drivers.size()];
    cups_page_header2_t h{};
    h.cupsWidth = two_bytes(data + 1) * (data[11] & 0x80 ? 16u : 1u);
    h.cupsHeight = two_bytes(data + 3);
    h.HWResolution[0] = two_bytes(data + 5);
    h.HWResolution[1] = two_bytes(data + 7);
    h.cupsBitsPerPixel = data[9] & 1 ? 1 : 8;
    h.cupsColorSpace = data[9] & 2 ? CUPS_CSPACE_K : CUPS_CSPACE_SW;
    static constexpr pappl_scaling_t SCALINGS[] = {PAPPL_SCALING_AUTO, PAPPL_SCALING_AUTO_FIT, PAPPL_SCALING_FILL, PAPPL_SCALING_FIT,
                                                   PAPPL_SCALING_NONE};
    if (tg::page_refused(h, driver.label)) return 0;
    // Pages the server takes up to 64 million dots; here a few million, so
    // that a run tries many of them.
    if (std::size_t(h.cupsWidth) * h.cupsHeight > (std::size_t(4) << 20)) return 0;
    tg::RasterJob r{&driver, tg::make_page_graphics(driver), tg::sent_page(h), SCALINGS[data[10] % 5], {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) r.dither[y][x] = static_cast<unsigned char>(y * 16 + x);
    const std::size_t line_bytes = h.cupsBitsPerPixel == 1 ? (h.cupsWidth + 7) / 8 : h.cupsWidth;
    const std::uint8_t* lines = data + 12;
    for (unsigned y = 0; y < h.cupsHeight && std::size_t(lines - data) + line_bytes <= size; ++y, lines += line_bytes) {
        tg::keep_line(r.page, y, lines);
    }
    // A page long enough for a thousand labels is taken, but making its rows
    // takes the fuzzer's time for the same paths as twenty labels.
    if (tg::labels_of(r.page, driver.label) <= 20) tg::print_page_on_label(r);
    return 0;
}
