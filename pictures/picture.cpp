/*
 * Holds an RGB canvas of three bytes per pixel, row after row, that drawing code fills and blends,
 * and writes it as an 8-bit RGB PNG through libpng to a file, standard output or a string. A
 * PngWriter writes the header when made, takes rows in order through write_rows or write_row, and
 * finish ends the stream and commits the file. libpng's errors come back by long jump into a guard
 * each of those methods sets, and leave as exceptions. It also reads a picture's size and format
 * from its header through GdkPixbuf, and reads a PNG row by row into a smaller grey picture of
 * darkness values without keeping the whole picture.
 */
#include "pictures/picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <optional>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "pictures/icon_picture.h"
#include "platform/files.h"

namespace tg {

// pixels_ is sized width x height x 3 first, so clear can fill every pixel with the background.
Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height) * 3) {
    clear(background);
}

void Canvas::clear(Rgb c) { fill(0, 0, width_, height_, c); }

// Rows are contiguous and the width is unchanged, so resizing keeps the old rows' bytes and only
// new rows are filled with c; growing 100 rows to 150 fills rows 100 to 149, while shrinking drops
// bottom rows.
void Canvas::resize_height(int height, Rgb c) {
    const int old = height_;
    height_ = height;
    pixels_.resize(std::size_t(width_) * std::size_t(height) * 3);
    if (height > old) fill(0, old, width_, height - old, c);
}

// n is clamped to 0..height, so asking for more rows than there are empties the canvas; the rows
// left move to the top.
void Canvas::drop_top_rows(int n) {
    n = std::clamp(n, 0, height_);
    pixels_.erase(pixels_.begin(), pixels_.begin() + std::ptrdiff_t(std::size_t(n) * std::size_t(width_) * 3));
    height_ -= n;
}

// A pixel outside the canvas is ignored, so callers may draw shapes that cross its edges.
void Canvas::set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = &pixels_[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// Outside the canvas reads as WHITE, so blending or sampling at an edge sees blank paper.
Rgb Canvas::get(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return WHITE;
    const std::uint8_t* p = &pixels_[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3];
    return {p[0], p[1], p[2]};
}

// The rectangle is clipped to the canvas; a grey colour (r, g and b equal) fills each row with one
// memset, since all its bytes are the same.
void Canvas::fill(int x, int y, int w, int h, Rgb c) {
    const int x0 = std::max(x, 0), x1 = std::min(x + w, width_);
    if (x1 <= x0) return;
    for (int j = std::max(y, 0); j < std::min(y + h, height_); ++j) {
        std::uint8_t* p = &pixels_[(std::size_t(j) * std::size_t(width_) + std::size_t(x0)) * 3];
        if (c.r == c.g && c.g == c.b) {
            std::memset(p, c.r, std::size_t(x1 - x0) * 3);
            continue;
        }
        for (int i = x0; i < x1; ++i, p += 3) {
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
}

// Coverage 0 keeps the old colour and 255 gives c; old 255 under c 0 at coverage 128 gives (255 x
// 127 + 0) / 255 = 127.
void Canvas::blend(int x, int y, Rgb c, std::uint8_t coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage == 0) return;
    const Rgb old = get(x, y);
    const auto mix = [coverage](std::uint8_t from, std::uint8_t to) {
        return std::uint8_t((from * (255 - coverage) + to * coverage) / 255);
    };
    set(x, y, {mix(old.r, c.r), mix(old.g, c.g), mix(old.b, c.b)});
}

// Bytes go to memory when it is set, otherwise to file; reason carries libpng's or the file's
// message to the guard that throws it.
struct PngWriter::Impl {
    std::string path;
    std::optional<OutputFile> file;
    std::string* memory = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string reason;
};

namespace {
constexpr ErrorSite AT_WRITE_PNG{0x0000, 0x0510};

// libpng reports errors by a long jump back to the call that started the
// work; each method below sets that point and turns the jump into an
// exception.
void png_failed(png_structp png, png_const_charp message) {
    // The Impl comes back through the error pointer given to png_create_write_struct in start.
    auto* impl = static_cast<PngWriter::Impl*>(png_get_error_ptr(png));
    impl->reason = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// No exception may cross libpng's C code: a failed write becomes its error.
void png_write_bytes(png_structp png, png_bytep data, png_size_t size) {
    // The Impl comes back through the io pointer given to png_set_write_fn in start.
    auto* impl = static_cast<PngWriter::Impl*>(png_get_io_ptr(png));
    try {
        const std::string_view bytes(reinterpret_cast<const char*>(data), size);
        if (impl->memory) impl->memory->append(bytes);
        else impl->file->write(bytes);
    } catch (const DosError& e) {
        impl->reason = e.reason;
        png_longjmp(png, 1);
    }
}
void png_flush_nothing(png_structp) {}
}  // namespace

// setjmp returns nonzero when a callback jumps back; as each method sets it anew, the jump lands
// in the method whose libpng call failed, which throws with the path and the reason.
#define TG_PNG_GUARD(impl)                                                      \
    if (setjmp(png_jmpbuf((impl)->png))) {                                     \
        throw std::runtime_error((impl)->path + ": " + (impl)->reason);         \
    }

// A file that cannot be opened becomes a runtime_error naming the path, before libpng is started.
PngWriter::PngWriter(const std::string& path, int width, int height) : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    try {
        impl_->file.emplace(path == "-" ? OutputFile::standard_output("standard output", AT_WRITE_PNG)
                                        : OutputFile(path, AT_WRITE_PNG));
    } catch (const DosError& e) {
        throw std::runtime_error(path + ": " + e.reason);
    }
    start(width, height);
}

// Bytes are appended to *into, which must outlive the writer; "picture" only names it in error
// messages.
PngWriter::PngWriter(std::string* into, int width, int height) : impl_(std::make_unique<Impl>()) {
    impl_->path = "picture";
    impl_->memory = into;
    start(width, height);
}

// The guard is set once both structs exist; the header declares 8-bit RGB without interlacing, so
// each row given later must hold width x 3 bytes.
void PngWriter::start(int width, int height) {
    impl_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, impl_.get(), png_failed, png_warned);
    impl_->info = png_create_info_struct(impl_->png);
    TG_PNG_GUARD(impl_)
    png_set_write_fn(impl_->png, impl_.get(), png_write_bytes, png_flush_nothing);
    png_set_IHDR(impl_->png, impl_->info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(impl_->png, 6);
    // Printed paper is mostly white rows and single-colour dots: trying every
    // row filter costs most of the time and gains little.
    png_set_filter(impl_->png, 0, PNG_FILTER_NONE | PNG_FILTER_UP);
    png_write_info(impl_->png, impl_->info);
}

PngWriter::~PngWriter() { png_destroy_write_struct(&impl_->png, &impl_->info); }

// Rows 0 to rows - 1 of the canvas go out in order; all rows written must add up to the height
// given at start before finish.
void PngWriter::write_rows(const Canvas& canvas, int rows) {
    TG_PNG_GUARD(impl_)
    for (int y = 0; y < rows; ++y) png_write_row(impl_->png, canvas.row(y));
}

void PngWriter::write_row(const std::uint8_t* rgb) {
    TG_PNG_GUARD(impl_)
    png_write_row(impl_->png, rgb);
}

// The file is committed only after png_write_end has succeeded; a failed commit becomes a
// runtime_error naming the path.
void PngWriter::finish() {
    TG_PNG_GUARD(impl_)
    png_write_end(impl_->png, nullptr);
    try {
        if (impl_->file) impl_->file->commit();
    } catch (const DosError& e) {
        throw std::runtime_error(impl_->path + ": " + e.reason);
    }
}

void write_png(const std::string& path, const Canvas& canvas) {
    PngWriter png(path, canvas.width(), canvas.height());
    png.write_rows(canvas, canvas.height());
    png.finish();
}

}  // namespace tg

namespace tg {

// The same steps as write_png, with the bytes gathered in a string instead of a file.
std::string png_bytes(const Canvas& canvas) {
    std::string bytes;
    PngWriter png(&bytes, canvas.width(), canvas.height());
    png.write_rows(canvas, canvas.height());
    png.finish();
    return bytes;
}

}  // namespace tg

namespace tg {

namespace {

// The decoder tells a picture's size before it decodes a pixel; asked then
// for no pixels at all, it stops there.
struct HeaderSeen {
    PictureSize size;
    bool known = false;
};

// Records the size when size-prepared is signalled; known then ends picture_size's loop of writes.
void note_size(GdkPixbufLoader* loader, int width, int height, gpointer seen) {
    auto* header = static_cast<HeaderSeen*>(seen);
    header->size.width = width;
    header->size.height = height;
    header->known = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

// Bytes go to the loader in chunks of 4096 only until the header is seen or a write fails, so a
// large picture is not decoded; close errors are ignored because only the header matters.
std::optional<PictureSize> picture_size(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    HeaderSeen seen;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(note_size), &seen);
    constexpr std::size_t CHUNK = 4096;
    for (std::size_t at = 0; at < bytes.size() && !seen.known; at += CHUNK) {
        const std::size_t n = std::min(CHUNK, bytes.size() - at);
        if (!gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data() + at), n, nullptr)) break;
    }
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    if (format) {
        // The name is a copy the caller owns, hence g_free.
        gchar* name = gdk_pixbuf_format_get_name(format);
        seen.size.format = name ? name : "";
        g_free(name);
    }
    g_object_unref(loader);
    // None when the format is unknown or no size was seen.
    if (!format || !seen.known) return std::nullopt;
    return seen.size;
}

namespace {

// A PNG's bytes as libpng reads them, and why it stopped.
struct PngSource {
    std::string_view bytes;
    std::size_t at = 0;
    std::string reason;
};

// The message is kept for read_png_shrunk's guard, which the jump returns to.
void png_read_failed(png_structp png, png_const_charp message) {
    static_cast<PngSource*>(png_get_error_ptr(png))->reason = message;
    png_longjmp(png, 1);
}
void png_read_warned(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // A read past the end goes through png_error to png_read_failed; the subtraction cannot wrap,
    // as at never passes the size.
    if (source->bytes.size() - source->at < size) png_error(png, "the file ends before its pixels do");
    std::memcpy(data, source->bytes.data() + source->at, size);
    source->at += size;
}

// Darkness as the decoder's pictures give it (see grey_picture): the
// pixel's luminance laid on white paper, 0 white to 1 black.
float pixel_darkness(const png_byte* p, bool alpha) {
    // Opaque pure red gives luminance 0.299 and darkness 0.701; a pixel with alpha 0 is white
    // paper, darkness 0.
    const float luminance = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
    const float a = alpha ? p[3] / 255.0f : 1.0f;
    return 1 - (luminance * a + (1 - a));
}

// Each of `from` pixels of a side, the pixel of `to` it falls in.
std::vector<int> shrunk_positions(long from, int to) {
    std::vector<int> at(static_cast<std::size_t>(from));
    // i x to / from in long; shrinking 5 pixels to 2 gives 0, 0, 0, 1, 1.
    for (long i = 0; i < from; ++i) at[std::size_t(i)] = int(i * to / from);
    return at;
}

// What a shrinking read keeps of rows it has seen; made before libpng's
// jump point, which no object made after it may cross.
struct ShrinkRows {
    std::vector<png_byte> row;
    std::vector<int> columns, rows;  // the shrunk picture's column and row of each pixel's
    std::vector<double> sums;        // of a shrunk row's darkness, by its column
    std::vector<long> counts;
};

bool shrink_png_rows(png_structp png, png_infop info, int width, int height, ShrinkRows& work, GreyPicture& into) {
    png_read_info(png, info);
    // An interlaced PNG cannot be read row by row in one pass, so it gives false.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) return false;
    // As the decoder reads a PNG: 8 bits of RGB, with alpha where it has any.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const long w = long(png_get_image_width(png, info)), h = long(png_get_image_height(png, info));
    const bool alpha = png_get_channels(png, info) == 4;
    const std::size_t channels = alpha ? 4 : 3;
    // The asked size is clamped to 1 up to the picture's own, so a picture is never enlarged.
    width = int(std::clamp<long>(width, 1, w));
    height = int(std::clamp<long>(height, 1, h));
    work.row.resize(png_get_rowbytes(png, info));
    work.columns = shrunk_positions(w, width);
    work.rows = shrunk_positions(h, height);
    work.sums.assign(std::size_t(width), 0.0);
    work.counts.assign(std::size_t(width), 0);
    into.width = width;
    into.height = height;
    into.dark.assign(std::size_t(width) * std::size_t(height), 0);
    for (long y = 0; y < h; ++y) {
        png_read_row(png, work.row.data(), nullptr);
        for (long x = 0; x < w; ++x) {
            const auto column = std::size_t(work.columns[std::size_t(x)]);
            work.sums[column] += pixel_darkness(&work.row[std::size_t(x) * channels], alpha);
            ++work.counts[column];
        }
        // Rows are summed until the next one falls in another shrunk row; with 5 rows shrunk to 2,
        // rows 0 to 2 are averaged into row 0 and rows 3 to 4 into row 1.
        if (y + 1 < h && work.rows[std::size_t(y + 1)] == work.rows[std::size_t(y)]) continue;
        unsigned char* out = into.dark.data() + std::size_t(work.rows[std::size_t(y)]) * std::size_t(width);
        for (std::size_t x = 0; x < work.sums.size(); ++x) {
            // Each shrunk pixel is its columns' mean darkness scaled to 0..255; the max with 1
            // keeps the division defined.
            out[x] = static_cast<unsigned char>(std::lround(work.sums[x] / double(std::max(work.counts[x], 1L)) * 255));
            work.sums[x] = 0;
            work.counts[x] = 0;
        }
    }
    return true;
}

}  // namespace

// source and work are made before setjmp so that no object is made after the jump point; after a
// jump the structs are freed and BadPicture carries the reason, and into may hold a partly filled
// picture.
bool read_png_shrunk(std::string_view bytes, int width, int height, GreyPicture& into) {
    PngSource source{bytes, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_read_failed, png_read_warned);
    png_infop info = png_create_info_struct(png);
    ShrinkRows work;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw BadPicture("damaged PNG picture: " + source.reason);
    }
    png_set_read_fn(png, &source, png_read_bytes);
    const bool read = shrink_png_rows(png, info, width, height, work, into);
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

}  // namespace tg
