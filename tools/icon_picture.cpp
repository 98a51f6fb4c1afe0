/*
 * Turns a picture into an icon of ICON_SIZE square and back. icon_from_picture takes the kind it
 * is told or guesses it from the content and name; a packed .ICN is unpacked directly, while PNG,
 * netpbm and text drawings are decoded into a Grey of floats, transparency laid on white. icon_of
 * scales that by area averaging to fit the icon, makes it black and white by a threshold or by
 * error diffusion, and centres it. icon_as writes an icon back out in any of the four kinds.
 */
#include "tools/icon_picture.h"

#include <netpbm/pam.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "shared/tg_utils.h"
#include "tools/picture.h"

namespace tg {

namespace {

constexpr ErrorSite AT_READ_PICTURE{0x0000, 0x0611};
// Checked from the header before any pixels are allocated: a Grey of 10000 x 10000 floats already
// takes 400 MB.
constexpr long MAX_SIDE = 10000;                         // pictures larger are refused before decoding
// 512 MiB.
constexpr std::size_t MAX_FILE = std::size_t(1) << 29;   // what is read of a file at most
constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// A picture in grey, 0 black to 1 white, transparency already laid on white.
struct Grey {
    // Row-major, index y * width + x, computed in size_t so it cannot overflow int at the largest
    // size.
    int width = 0, height = 0;
    std::vector<float> v;
    float& at(int x, int y) { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    float at(int x, int y) const { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Composites over white: luminance 0.2 at alpha 0.5 gives 0.2 * 0.5 + 0.5 = 0.6; alpha 0 gives
// white.
float on_white(float luminance, float alpha) { return luminance * alpha + (1 - alpha); }
// The weights sum to 1, so any scale works (callers divide by the maximum afterwards) and a grey r
// = g = b keeps its value.
float luminance(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// What is wrong with a picture of this size; empty when nothing is.
std::string size_problem(long width, long height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) return "the picture has no pixels (" + size + ")";
    if (width > MAX_SIDE || height > MAX_SIDE) {
        return "the picture is " + size + " pixels; at most " + std::to_string(MAX_SIDE) + " x " + std::to_string(MAX_SIDE) + " are read";
    }
    return {};
}

// ------------------------------------------------------------------- PNG

struct PngInput {
    // Shared with the libpng callbacks: the bytes, how far they are read, and the message of a
    // failure.
    std::string_view data;
    std::size_t at = 0;
    std::string error;
};

void png_read_bytes(png_structp png, png_bytep into, png_size_t size) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
    // Compared as the bytes left, so at + size cannot overflow; png_error jumps away and the copy
    // never reads past the end.
    if (in->data.size() - in->at < size) png_error(png, "the file ends too soon");
    std::copy_n(in->data.data() + in->at, size, into);
    in->at += size;
}
void png_read_failed(png_structp png, png_const_charp message) {
    // Keeps the message, then jumps back to read_png's setjmp; this handler must not return to
    // libpng.
    static_cast<PngInput*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}
void png_read_warned(png_structp, png_const_charp) {}

Grey read_png(std::string_view data) {
    PngInput in{data, 0, {}};
    Grey grey;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, png_read_failed, png_read_warned);
    png_infop info = png_create_info_struct(png);
    std::string refusal;
    // Every failure below lands here: a libpng error, with refusal still empty, or a size refusal,
    // whose own message is then used.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw BadPicture(refusal.empty() ? "damaged PNG picture: " + in.error : refusal);
    }
    png_set_read_fn(png, &in, png_read_bytes);
    png_read_info(png, info);
    // The size is judged from the header alone, before the pixel buffer is sized.
    const long width = long(png_get_image_width(png, info)), height = long(png_get_image_height(png, info));
    refusal = size_problem(width, height);
    if (!refusal.empty()) png_longjmp(png, 1);
    const int type = png_get_color_type(png, info);
    // These transformations make every pixel 8-bit RGBA whatever the file holds (palette, low-bit
    // grey, tRNS transparency, 16-bit samples, grey with or without alpha), which the 4 bytes per
    // pixel below rely on.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);  // no effect where there is alpha already
    // Lets png_read_image put an interlaced picture's passes together into whole rows.
    png_set_interlace_handling(png);
    // Applies the transformations to info before the rows are sized.
    png_read_update_info(png, info);
    const std::size_t row_bytes = std::size_t(width) * 4;
    pixels.resize(row_bytes * std::size_t(height));
    rows.resize(std::size_t(height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = pixels.data() + y * row_bytes;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    grey.width = int(width);
    grey.height = int(height);
    grey.v.resize(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < grey.v.size(); ++i) {
        const png_byte* p = &pixels[i * 4];
        // An opaque red pixel (255, 0, 0, 255) gives 76.245 / 255, about 0.299.
        grey.v[i] = on_white(luminance(p[0], p[1], p[2]) / 255.0f, p[3] / 255.0f);
    }
    return grey;
}

// ---------------------------------------------------------------- netpbm

std::string netpbm_message;
// libnetpbm's error text, kept here for read_netpbm_into to report after its jump.
void keep_netpbm_message(const char* message) { netpbm_message = message; }

// libnetpbm reports a damaged file by a long jump back here.
bool read_netpbm_into(FILE* file, Grey& grey, std::string& refusal) {
    // Runs once, on the first call, with a one-word argument list of its own.
    static const bool started = [] {
        int argc = 1;
        char name[] = "tgicon";
        char* argv[] = {name, nullptr};
        pm_proginit(&argc, const_cast<const char**>(argv));
        return true;
    }();
    (void)started;
    jmp_buf jump;
    jmp_buf* saved = nullptr;
    struct pam pam {};
    // Volatile because it is set after setjmp and read after the jump returns there; otherwise its
    // value at that point would be indeterminate.
    tuple* volatile row = nullptr;
    pm_setusererrormsgfn(keep_netpbm_message);
    // Installs jump as libnetpbm's target and keeps the previous one in saved; each way out puts
    // it back with pm_setjmpbuf.
    pm_setjmpbufsave(&jump, &saved);
    if (setjmp(jump)) {
        pm_setjmpbuf(saved);
        if (row) pnm_freepamrow(row);
        refusal = "damaged netpbm picture: " + netpbm_message;
        return false;
    }
    // The size passed tells libnetpbm how much of struct pam this caller knows, so that it fills
    // the opacity fields.
    pnm_readpaminit(file, &pam, PAM_STRUCT_SIZE(opacity_plane));
    refusal = size_problem(pam.width, pam.height);
    if (!refusal.empty()) {
        pm_setjmpbuf(saved);
        return false;
    }
    grey.width = pam.width;
    grey.height = pam.height;
    grey.v.resize(std::size_t(pam.width) * std::size_t(pam.height));
    row = pnm_allocpamrow(&pam);
    // Samples run from 0 to maxval: in a PGM with maxval 15, sample 15 is 1.0.
    const float top = float(pam.maxval);
    const bool colour = pam.depth >= 3;
    // Alpha only where libnetpbm filled the struct that far and says the picture has an opacity
    // plane.
    const bool alpha = pam.len >= PAM_STRUCT_SIZE(opacity_plane) && pam.have_opacity;
    for (int y = 0; y < pam.height; ++y) {
        pnm_readpamrow(&pam, row);
        for (int x = 0; x < pam.width; ++x) {
            const sample* s = row[x];
            const float lum = colour ? luminance(float(s[0]), float(s[1]), float(s[2])) / top : float(s[0]) / top;
            grey.at(x, y) = on_white(lum, alpha ? float(s[pam.opacity_plane]) / top : 1.0f);
        }
    }
    pnm_freepamrow(row);
    pm_setjmpbuf(saved);
    return true;
}

Grey read_netpbm(std::string_view data) {
    // Reads the bytes in place through a stream; the cast only meets fmemopen's signature, as "rb"
    // does not write.
    FILE* file = ::fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
    if (!file) throw BadPicture("cannot be read");
    Grey grey;
    std::string refusal;
    const bool ok = read_netpbm_into(file, grey, refusal);
    // Closed before the refusal is thrown, so a failure does not leave the stream open.
    std::fclose(file);
    if (!ok) throw BadPicture(refusal);
    return grey;
}

// ---------------------------------------------------------- text drawings

// Lines end in LF, CR LF or CR; every character but the blank is a set
// pixel (a UTF-8 character counts once); a Ctrl-Z ends a DOS text.
Grey read_text_drawing(std::string_view data, bool fit) {
    // Cut at the first Ctrl-Z; without one, npos keeps the whole text.
    data = data.substr(0, data.find('\x1a'));
    // Starts with one line so that text without any line end is still one row.
    std::vector<std::string> lines(1);  // '*' or ' ' a pixel
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\r' || c == '\n') {
            // CR LF counts as one line end, not two.
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else if (c < 0x20 && c != '\t') {
            throw BadPicture("not a picture tgicon reads: PNG, PBM, PGM, PPM, a packed .ICN or a text drawing");
        } else if ((c & 0xC0) != 0x80) {
            lines.back() += c == ' ' ? ' ' : '*';
        }
    }
    // A final line end leaves an empty last line, which is dropped; only one is.
    if (lines.back().empty()) lines.pop_back();
    std::size_t width = 0;
    for (const auto& l : lines) width = std::max(width, l.size());
    if (width == 0) throw BadPicture("the drawing is empty");
    // Without fit a drawing larger than the icon is refused; with it icon_of shrinks the drawing.
    if (!fit && (width > std::size_t(ICON_SIZE) || lines.size() > std::size_t(ICON_SIZE))) {
        throw BadPicture("the drawing is " + std::to_string(width) + " x " + std::to_string(lines.size()) +
                         " characters; an icon holds 50 x 50 (--fit scales it)");
    }
    if (const std::string problem = size_problem(long(width), long(lines.size())); !problem.empty()) throw BadPicture(problem);
    // Starts all white, so rows shorter than the widest are padded with white.
    Grey grey{int(width), int(lines.size()), std::vector<float>(width * lines.size(), 1.0f)};
    for (int y = 0; y < grey.height; ++y)
        for (std::size_t x = 0; x < lines[std::size_t(y)].size(); ++x) grey.at(int(x), y) = lines[std::size_t(y)][x] == '*' ? 0.0f : 1.0f;
    return grey;
}

// --------------------------------------------------------------- scaling

// For each of `to` target pixels, the source pixels it covers and how much
// of each: the target's share of the source line.
std::vector<std::vector<std::pair<int, float>>> coverage(int from, int to) {
    std::vector<std::vector<std::pair<int, float>>> cover(static_cast<std::size_t>(to));
    const double step = double(from) / to;
    for (int i = 0; i < to; ++i) {
        const double a = i * step, b = (i + 1) * step;
        // j < from guards against rounding carrying b past the last source pixel.
        for (int j = int(a); j < from && j < b; ++j) {
            const double part = std::min(b, j + 1.0) - std::max(a, double(j));
            // Slivers left by rounding are skipped.
            if (part > 1e-9) cover[std::size_t(i)].push_back({j, float(part / step)});
        }
    }
    return cover;
}

// Scales in two passes, across then down, with the same coverage weights; at the same size it
// returns a copy.
Grey scaled(const Grey& g, int width, int height) {
    if (width == g.width && height == g.height) return g;
    const auto across = coverage(g.width, width), down = coverage(g.height, height);
    Grey wide{width, g.height, std::vector<float>(std::size_t(width) * std::size_t(g.height))};
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const auto& [j, w] : across[std::size_t(x)]) sum += g.at(j, y) * w;
            wide.at(x, y) = sum;
        }
    Grey out{width, height, std::vector<float>(std::size_t(width) * std::size_t(height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const auto& [j, w] : down[std::size_t(y)]) sum += wide.at(x, j) * w;
            out.at(x, y) = sum;
        }
    return out;
}

// The grey that best parts the picture's dark from its light (Otsu's
// method: the most variance between the two), so that a light drawing on
// white keeps its shape; one half for a picture of a single grey.
float threshold_from(const Grey& g) {
    std::array<double, 256> count{};
    // Each value rounded into one of 256 bins.
    for (const float v : g.v) count[std::size_t(std::clamp(int(v * 255 + 0.5f), 0, 255))] += 1;
    double total = 0, sum = 0;
    for (std::size_t i = 0; i < count.size(); ++i) {
        total += count[i];
        sum += double(i) * count[i];
    }
    double dark = 0, dark_sum = 0, best = 0;
    // Kept when every split leaves one side empty, as with a picture of a single grey.
    float threshold = 0.5f;
    // Split t puts bins 0..t in the dark class; t stops at 254 so the light class is never left
    // out by the loop's end.
    for (std::size_t t = 0; t + 1 < count.size(); ++t) {
        dark += count[t];
        dark_sum += double(t) * count[t];
        const double light = total - dark;
        if (dark == 0 || light == 0) continue;
        // The between-class variance times the total squared, which orders splits the same;
        // strictly greater keeps the lowest t at a tie.
        const double between = dark * light * std::pow(dark_sum / dark - (sum - dark_sum) / light, 2);
        if (between > best) {
            best = between;
            // Halfway between bins t and t + 1: t = 127 gives 127.5 / 255 = 0.5.
            threshold = (float(t) + 0.5f) / 255.0f;
        }
    }
    return threshold;
}

// Black where the picture is darker than the threshold, or by Floyd-Steinberg
// error diffusion, which keeps the share of black close to the grey level.
std::vector<bool> black_and_white(Grey g, const IconReading& how) {
    // An explicit percentage wins, clamped to 0..100 (30 gives 0.3); dithering then uses one half;
    // else Otsu's threshold.
    const float threshold = how.threshold_percent ? float(std::clamp(*how.threshold_percent, 0, 100)) / 100.0f
                            : how.dither            ? 0.5f
                                                    : threshold_from(g);
    std::vector<bool> black(g.v.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const float v = g.at(x, y);
            const bool is_black = v < threshold;
            // invert flips only what is stored; the error below is spread from the choice before
            // inverting.
            black[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] = is_black != how.invert;
            if (!how.dither) continue;
            // A value 0.6 made white leaves -0.4, so the pixel to the right gets -0.4 * 7/16 =
            // -0.175.
            const float err = v - (is_black ? 0.0f : 1.0f);
            const auto spread = [&](int dx, int dy, float share) {
                // Shares that fall outside the picture are lost; dy is never negative, so only the
                // bottom edge needs checking.
                if (x + dx >= 0 && x + dx < g.width && y + dy < g.height) g.at(x + dx, y + dy) += err * share;
            };
            spread(1, 0, 7 / 16.0f);
            spread(-1, 1, 3 / 16.0f);
            spread(0, 1, 5 / 16.0f);
            spread(1, 1, 1 / 16.0f);
        }
    return black;
}

ICON_TYPE icon_of(const Grey& picture, const IconReading& how) {
    const double fits = std::min(double(ICON_SIZE) / picture.width, double(ICON_SIZE) / picture.height);
    // Shrinks a picture larger than the icon; enlarges a smaller one only with fit. 200 x 100
    // gives fits 0.25 and 50 x 25.
    const double scale = fits < 1 || how.fit ? fits : 1;
    const int width = std::clamp(int(std::lround(picture.width * scale)), 1, ICON_SIZE);
    const int height = std::clamp(int(std::lround(picture.height * scale)), 1, ICON_SIZE);
    const Grey g = scaled(picture, width, height);
    const std::vector<bool> black = black_and_white(g, how);
    // Centred; an odd leftover goes right or below: 25 rows start at top 12.
    const int left = (ICON_SIZE - width) / 2, top = (ICON_SIZE - height) / 2;
    ICON_TYPE icon;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) icon(left + x + 1, top + y + 1) = black[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    return icon;
}

bool named_icn(std::string_view path) { return has_extension(path, ".icn"); }

}  // namespace

std::optional<PictureKind> picture_kind_named(std::string_view name) {
    if (name == "png") return PictureKind::Png;
    if (name == "pbm" || name == "pgm" || name == "ppm" || name == "pnm") return PictureKind::Netpbm;
    if (name == "icn") return PictureKind::Icn;
    if (name == "text" || name == "txt") return PictureKind::Text;
    return std::nullopt;
}

std::optional<PictureKind> picture_kind_of_name(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // A dot before the last '/' belongs to a folder: "dir.v/file" has no extension.
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    // Lowered so ".PNG" and ".png" name the same kind.
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return picture_kind_named(ext);
}

PictureKind picture_kind_of(std::string_view content, std::string_view path) {
    // PNG by its signature, netpbm by "P1" to "P6", a packed icon only at exactly its size and
    // named .icn; anything else goes to the text reader, which refuses control bytes.
    if (content.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) return PictureKind::Png;
    if (content.size() >= 2 && content[0] == 'P' && content[1] >= '1' && content[1] <= '6') return PictureKind::Netpbm;
    if (content.size() == PACKED_ICON_TYPE::SIZE && named_icn(path)) return PictureKind::Icn;
    return PictureKind::Text;
}

ICON_TYPE icon_from_picture(std::string_view content, std::string_view path, const IconReading& how) {
    const PictureKind kind = how.kind.value_or(picture_kind_of(content, path));
    if (kind == PictureKind::Icn) {
        if (content.size() != PACKED_ICON_TYPE::SIZE) {
            throw BadPicture("a packed icon file has 350 bytes; this one has " + std::to_string(content.size()));
        }
        ICON_TYPE icon;
        UNPACK_ICON(PACKED_ICON_TYPE::decode(content), icon);
        // A packed icon has no threshold to turn, so inverting flips its bits directly.
        if (how.invert)
            for (auto& b : icon.bytes) b = !b;
        return icon;
    }
    // A file named .icn that is not packed-icon size is guessed as text; it is refused with the
    // size rather than read as a drawing.
    if (kind == PictureKind::Text && named_icn(path)) {
        throw BadPicture("a packed icon file has 350 bytes; this one has " + std::to_string(content.size()));
    }
    const Grey picture = kind == PictureKind::Png      ? read_png(content)
                         : kind == PictureKind::Netpbm ? read_netpbm(content)
                                                       : read_text_drawing(content, how.fit);
    return icon_of(picture, how);
}

ICON_TYPE read_icon_picture(const std::string& path, const IconReading& how) {
    // "-" reads standard input.
    ReadOnlyFile file = path == "-" ? ReadOnlyFile::standard_input(AT_READ_PICTURE) : ReadOnlyFile(path, AT_READ_PICTURE);
    const std::string content = read_rest(file, MAX_FILE);
    if (content.size() > MAX_FILE) throw BadPicture("the file is larger than any picture tgicon reads");
    return icon_from_picture(content, path, how);
}

std::string icon_as(const ICON_TYPE& icon, PictureKind kind, int scale) {
    switch (kind) {
        case PictureKind::Icn: {
            PACKED_ICON_TYPE p;
            PACK_ICON(icon, p);
            return p.encode();
        }
        case PictureKind::Text: {
            std::string text;
            for (int Y = 1; Y <= ICON_SIZE; ++Y) {
                for (int X = 1; X <= ICON_SIZE; ++X) text += icon.is_set(X, Y) ? '*' : ' ';
                text += '\n';
            }
            return text;
        }
        case PictureKind::Netpbm: {
            // P4 packs 8 pixels a byte, first pixel in the high bit, 1 black, each row padded to
            // whole bytes: scale 3 gives side 150 and 19 bytes a row. Pixel x shows icon column x
            // / scale + 1.
            const int side = ICON_SIZE * scale, row_bytes = (side + 7) / 8;
            std::string pbm = "P4\n" + std::to_string(side) + " " + std::to_string(side) + "\n";
            for (int y = 0; y < side; ++y) {
                std::string row(std::size_t(row_bytes), '\0');
                for (int x = 0; x < side; ++x)
                    if (icon.is_set(x / scale + 1, y / scale + 1)) row[std::size_t(x / 8)] = char(row[std::size_t(x / 8)] | (0x80 >> (x % 8)));
                pbm += row;
            }
            return pbm;
        }
        case PictureKind::Png: {
            // Each icon pixel becomes a scale x scale square.
            Canvas canvas(ICON_SIZE * scale, ICON_SIZE * scale, WHITE);
            for (int X = 1; X <= ICON_SIZE; ++X)
                for (int Y = 1; Y <= ICON_SIZE; ++Y)
                    if (icon.is_set(X, Y)) canvas.fill((X - 1) * scale, (Y - 1) * scale, scale, scale, BLACK);
            return png_bytes(canvas);
        }
    }
    return {};
}

}  // namespace tg
