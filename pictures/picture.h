// Pictures for the viewing tools: an RGB canvas, text through FreeType,
// and PNG files written row by row, whole or not at all; and what pictures
// sent to be printed cost, read before they are decoded, and large PNGs
// read smaller a row at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tg {

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb WHITE{255, 255, 255};
inline constexpr Rgb BLACK{0, 0, 0};

class Canvas {
public:
    Canvas(int width, int height, Rgb background);
    int width() const { return width_; }
    int height() const { return height_; }
    void set(int x, int y, Rgb c);          // outside the canvas: nothing
    Rgb get(int x, int y) const;
    void fill(int x, int y, int w, int h, Rgb c);
    void blend(int x, int y, Rgb c, std::uint8_t coverage);
    void clear(Rgb c);
    // Adds rows of colour c at the bottom (or cuts rows off).
    void resize_height(int height, Rgb c);
    // Removes the top n rows; the rest move up.
    void drop_top_rows(int n);
    const std::uint8_t* row(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_) * 3; }
    std::uint8_t* row(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_) * 3; }

private:
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
};

// The fonts of the machine, found through fontconfig: DejaVu for the tools'
// own text, and for what printers print, a Courier like theirs (Nimbus Mono
// PS of fonts-urw-base35).
enum class Face { Sans, Mono, MonoBold, Courier, CourierBold };
std::string font_file(Face face);

class Font {
public:
    // Throws std::runtime_error naming the file when it cannot be loaded.
    Font(Face face, int pixel_size);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int ascent() const;
    int line_height() const;
    int width(std::string_view text) const;
    // Draws text with its baseline at y; bytes are taken as Latin-1.
    void draw(Canvas& canvas, int x, int y, std::string_view text, Rgb colour, int stretch = 1) const;
    // One character, each pixel column drawn `stretch` times.
    int char_width(char32_t c) const;
    void draw_char(Canvas& canvas, int x, int y, char32_t c, Rgb colour, int stretch = 1) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A PNG file written a band of rows at a time, through an OutputFile that
// finish() puts in place; "-" is standard output. Without finish() nothing
// is left behind. Throws std::runtime_error naming the file on failure.
class PngWriter {
public:
    struct Impl;  // public for libpng's callbacks
    PngWriter(const std::string& path, int width, int height);
    // A PNG file made in memory, appended to *into.
    PngWriter(std::string* into, int width, int height);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Rows 0 to rows - 1 of the canvas, which is as wide as the picture.
    void write_rows(const Canvas& canvas, int rows);
    void write_row(const std::uint8_t* rgb);
    void finish();

private:
    void start(int width, int height);
    std::unique_ptr<Impl> impl_;
};

void write_png(const std::string& path, const Canvas& canvas);
std::string png_bytes(const Canvas& canvas);

// A picture's format (the decoder's name for it: "png", "jpeg", "svg", ...)
// and size, read from its header alone: nothing is decoded, so that a
// picture's cost is known before it is paid. None when the decoder knows no
// such header.
struct PictureSize {
    std::string format;
    long width = 0, height = 0;
};
std::optional<PictureSize> picture_size(std::string_view bytes);

// A PNG read a row at a time and shrunk as it is read to `width` x `height`
// (each pixel the mean darkness of those it stands for), so that a large
// picture never stands whole in memory. False for an interlaced PNG, which
// cannot be read so; throws BadPicture for a damaged one.
struct GreyPicture;
bool read_png_shrunk(std::string_view png, int width, int height, GreyPicture& into);

}  // namespace tg
