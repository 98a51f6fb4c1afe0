#include "pictures/icon_picture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "shared/icon_packing.h"
#include "pictures/picture.h"

namespace tg {

namespace {

constexpr ErrorSite AT_READ_PICTURE{0x0000, 0x0611};
constexpr long MAX_SIDE = 10000;                         // pictures larger are refused before decoding
constexpr std::size_t MAX_FILE = std::size_t(1) << 29;   // what is read of a file at most

// A picture in grey, 0 black to 1 white, transparency already laid on white;
// and how far each pixel's colour is from the picture's background, 0 the
// same to 1 (a channel from one end to the other), which keeps the colours
// that grey alone would make light: yellow on white is far from white.
struct Grey {
    int width = 0, height = 0;
    std::vector<float> v;
    std::vector<float> differs;  // empty: 1 - v, as for a picture on white
    bool many_tones = false;     // a photograph, as its tones say
    bool drawn = false;          // drawn at the size asked for (an SVG has no pixel size)
    float& at(int x, int y) { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    float at(int x, int y) const { return v[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    float difference(std::size_t i) const { return differs.empty() ? 1 - v[i] : differs[i]; }
};

float on_white(float luminance, float alpha) { return luminance * alpha + (1 - alpha); }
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

// --------------------------------------------------------------- pictures

// Larger pictures are decoded at about this size where the format allows
// (JPEG's own scaling, SVG drawn smaller): the icon needs no more.
constexpr int DECODE_SIDE = 400;

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};

// The picture's size and format from its header alone, before anything is
// decoded; no format when GdkPixbuf knows none for these bytes.
GdkPixbufFormat* picture_header(std::string_view data, int& width, int& height) {
    const int fd = ::memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) throw BadPicture("cannot be read: no memory file");
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw BadPicture("cannot be read: no memory for it");
        }
        done += std::size_t(n);
    }
    GdkPixbufFormat* format = gdk_pixbuf_get_file_info(("/proc/self/fd/" + std::to_string(fd)).c_str(), &width, &height);
    ::close(fd);
    return format;
}

// The size a picture is decoded at: at most `side`, and for a drawing
// without pixels of its own (SVG) that size exactly, when `draw_at_side`.
struct DecodeSize {
    int side;
    bool draw_at_side;
};

void decode_at_size(GdkPixbufLoader* loader, int width, int height, gpointer size) {
    const auto* wanted = static_cast<const DecodeSize*>(size);
    if (width <= wanted->side && height <= wanted->side && !wanted->draw_at_side) return;
    const double scale = std::min(double(wanted->side) / width, double(wanted->side) / height);
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(width * scale)), std::max(1, int(height * scale)));
}

// A pixel's colour laid on white, each channel 0 to 1.
std::array<float, 3> colour_on_white(const guchar* p, bool alpha) {
    const float a = alpha ? p[3] / 255.0f : 1.0f;
    return {on_white(p[0] / 255.0f, a), on_white(p[1] / 255.0f, a), on_white(p[2] / 255.0f, a)};
}

// The colour most of the picture's edge has, a little rounded: its
// background. `pixel(x, y)` gives a pixel's colour.
template <class Pixel>
std::array<float, 3> background_of(int w, int h, Pixel pixel) {
    std::vector<int> count(4096);
    const auto note = [&](int x, int y) {
        const std::array<float, 3> c = pixel(x, y);
        ++count[std::size_t(int(c[0] * 15 + 0.5f) * 256 + int(c[1] * 15 + 0.5f) * 16 + int(c[2] * 15 + 0.5f))];
    };
    for (int x = 0; x < w; ++x) note(x, 0), note(x, h - 1);
    for (int y = 0; y < h; ++y) note(0, y), note(w - 1, y);
    const int most = int(std::max_element(count.begin(), count.end()) - count.begin());
    return {float(most / 256) / 15, float(most / 16 % 16) / 15, float(most % 16) / 15};
}

// A photograph has many tones, each of them in many pixels; a drawing has a
// few, and its edges' blends are each in few pixels.
bool has_many_tones(const std::vector<float>& v) {
    std::array<std::size_t, 32> count{};
    for (const float g : v) ++count[std::size_t(std::clamp(int(g * 32), 0, 31))];
    const std::size_t many = std::max<std::size_t>(1, v.size() * 3 / 200);
    return std::count_if(count.begin(), count.end(), [&](std::size_t c) { return c >= many; }) >= 10;
}

// A raw netpbm picture whose pixels end before its header says they do:
// GdkPixbuf would take the missing ones for black.
bool netpbm_cut_short(std::string_view data) {
    if (data.size() < 3 || data[0] != 'P' || data[1] < '4' || data[1] > '6') return false;
    std::size_t at = 2;
    long values[3] = {0, 0, 1};
    const int wanted = data[1] == '4' ? 2 : 3;
    for (int i = 0; i < wanted; ++i) {
        while (at < data.size() && (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
            if (data[at] == '#') at = std::min(data.size(), data.find('\n', at));
            else ++at;
        }
        long v = 0;
        while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])) && v < 1000000) v = v * 10 + (data[at++] - '0');
        values[i] = v;
    }
    ++at;  // the one blank after the header
    const std::uint64_t w = std::uint64_t(values[0]), h = std::uint64_t(values[1]);
    const std::uint64_t sample = values[2] > 255 ? 2 : 1;
    const std::uint64_t need = data[1] == '4' ? (w + 7) / 8 * h : data[1] == '5' ? w * h * sample : 3 * w * h * sample;
    return at > data.size() || data.size() - at < need;
}

// A picture in any format GdkPixbuf reads (PNG, JPEG, GIF, WebP, TIFF, BMP,
// SVG, XPM, PBM/PGM/PPM, ...): the desktop's own decoder for all of them.
// None when the bytes are no picture it knows.
// `for_icon`: an SVG is drawn at `side`, and the colours' distances from
// the background and the picture's tones are found, as an icon is made of
// them; a picture printed whole needs its grey alone.
std::optional<Grey> read_picture(std::string_view data, int side = DECODE_SIDE, bool for_icon = false) {
    int width = 0, height = 0;
    GdkPixbufFormat* format = picture_header(data, width, height);
    const std::string name = format ? gdk_pixbuf_format_get_name(format) : "";
    if (width > 0 || height > 0) {
        if (const std::string problem = size_problem(width, height); !problem.empty()) throw BadPicture(problem);
    }
    if (name == "pnm" && netpbm_cut_short(data)) throw BadPicture("damaged netpbm picture: the file ends before its pixels do");
    // Without a header to read, the decoder still says whether the bytes
    // are a damaged picture or none at all.
    const std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(format ? gdk_pixbuf_loader_new_with_type(name.c_str(), nullptr)
                                                                       : gdk_pixbuf_loader_new());
    if (!loader) return std::nullopt;
    DecodeSize size{side, for_icon && name == "svg"};
    const bool colours = for_icon;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(decode_at_size), &size);
    GError* error = nullptr;
    const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(data.data()), data.size(), &error);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), read ? &error : nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!read || !closed || !pixbuf) {
        const bool unknown = !error || g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
        const std::string why = error ? error->message : "it cannot be decoded";
        if (error) g_error_free(error);
        if (!format && unknown) return std::nullopt;
        GdkPixbufFormat* found = gdk_pixbuf_loader_get_format(loader.get());
        const std::string kind = found ? gdk_pixbuf_format_get_name(found) : name;
        throw BadPicture("damaged " + (kind == "pnm" ? std::string("netpbm") : kind == "png" ? std::string("PNG") : kind) + " picture: " + why);
    }
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const auto pixel = [&](int x, int y) {
        return colour_on_white(pixels + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(channels), alpha);
    };
    Grey grey{w, h, std::vector<float>(n), {}, false, false};
    // How far each pixel is from the background only for an icon, and
    // only on a light background: on a dark one (or where ink makes most
    // of the edge) the grey parts the picture.
    const std::array<float, 3> back = colours ? background_of(w, h, pixel) : std::array<float, 3>{1, 1, 1};
    const bool differences = colours && luminance(back[0], back[1], back[2]) >= 0.75f;
    if (differences) grey.differs.resize(n);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::array<float, 3> c = pixel(x, y);
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            grey.v[i] = luminance(c[0], c[1], c[2]);
            if (differences) grey.differs[i] = std::max({std::abs(c[0] - back[0]), std::abs(c[1] - back[1]), std::abs(c[2] - back[2])});
        }
    grey.many_tones = colours && has_many_tones(grey.v);
    grey.drawn = size.draw_at_side;
    return grey;
}

// ---------------------------------------------------------- text drawings

// Lines end in LF, CR LF or CR; every character but the blank is a set
// pixel (a UTF-8 character counts once); a Ctrl-Z ends a DOS text.
// This is a drawing as a Linux user makes one. pixform's text icon
// (iconutil/icon_text.h) reads the label program's files on purpose as DOS
// did instead: only CR ends a line, a bare LF is a character (and so ink),
// a line is cut at 50 and nothing is scaled; the two stay apart so that
// pixform keeps every byte it made before.
// Characters of a line: a UTF-8 character counts once.
std::size_t drawing_characters(std::string_view line) {
    return std::size_t(std::count_if(line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Calls `line(begin, end)` for each line of a text drawing, after refusing
// a control character other than the line ends and the tab.
template <typename Line>
void each_drawing_line(std::string_view data, Line&& line) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == '\r' || c == '\n') {
            line(begin, i);
            if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            begin = i + 1;
        } else if (c < 0x20 && c != '\t') {
            throw BadPicture("not a picture tgicon reads: PNG, JPEG, GIF, WebP, TIFF, BMP, SVG, XPM, PBM/PGM/PPM, a packed .ICN or a text drawing");
        }
    }
    // A last line without its end, when it holds a character.
    if (drawing_characters(data.substr(begin)) > 0) line(begin, data.size());
}

Grey read_text_drawing(std::string_view data, bool fit) {
    data = data.substr(0, data.find('\x1a'));
    const std::size_t first = data.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && data[first] == '<') {
        throw BadPicture("markup (an SVG or web page that no picture reader here takes), not a text drawing");
    }
    // Measured first, and refused when too large before any pixel is kept:
    // a file of line ends costs nothing but its own bytes.
    std::size_t width = 0, height = 0;
    each_drawing_line(data, [&](std::size_t begin, std::size_t end) {
        width = std::max(width, drawing_characters(data.substr(begin, end - begin)));
        ++height;
    });
    if (width == 0) throw BadPicture("the drawing is empty");
    if (!fit && (width > std::size_t(ICON_SIZE) || height > std::size_t(ICON_SIZE))) {
        throw BadPicture("the drawing is " + std::to_string(width) + " x " + std::to_string(height) +
                         " characters; an icon holds 50 x 50 (--fit scales it)");
    }
    if (const std::string problem = size_problem(long(width), long(height)); !problem.empty()) throw BadPicture(problem);
    Grey grey{int(width), int(height), std::vector<float>(width * height, 1.0f), {}, false, false};
    int y = 0;
    each_drawing_line(data, [&](std::size_t begin, std::size_t end) {
        int x = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const auto c = static_cast<unsigned char>(data[i]);
            if ((c & 0xC0) != 0x80) grey.at(x++, y) = c == ' ' ? 1.0f : 0.0f;
        }
        ++y;
    });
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
        for (int j = int(a); j < from && j < b; ++j) {
            const double part = std::min(b, j + 1.0) - std::max(a, double(j));
            if (part > 1e-9) cover[std::size_t(i)].push_back({j, float(part / step)});
        }
    }
    return cover;
}

// One channel of `from_width` x `from_height` values at the new size.
std::vector<float> scaled_channel(const std::vector<float>& v, int from_width, int from_height, int width, int height) {
    const auto across = coverage(from_width, width), down = coverage(from_height, height);
    std::vector<float> wide(std::size_t(width) * std::size_t(from_height));
    for (int y = 0; y < from_height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const auto& [j, w] : across[std::size_t(x)]) sum += v[std::size_t(y) * std::size_t(from_width) + std::size_t(j)] * w;
            wide[std::size_t(y) * std::size_t(width) + std::size_t(x)] = sum;
        }
    std::vector<float> out(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0;
            for (const auto& [j, w] : down[std::size_t(y)]) sum += wide[std::size_t(j) * std::size_t(width) + std::size_t(x)] * w;
            out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = sum;
        }
    return out;
}

Grey scaled(const Grey& g, int width, int height) {
    if (width == g.width && height == g.height) return g;
    Grey out = g;
    out.width = width, out.height = height;
    out.v = scaled_channel(g.v, g.width, g.height, width, height);
    if (!g.differs.empty()) out.differs = scaled_channel(g.differs, g.width, g.height, width, height);
    return out;
}

// The grey that best parts the picture's dark from its light (Otsu's
// method: the most variance between the two), so that a light drawing on
// white keeps its shape; one half for a picture of a single grey.
float threshold_from(const Grey& g) {
    std::array<double, 256> count{};
    for (const float v : g.v) count[std::size_t(std::clamp(int(v * 255 + 0.5f), 0, 255))] += 1;
    double total = 0, sum = 0;
    for (std::size_t i = 0; i < count.size(); ++i) {
        total += count[i];
        sum += double(i) * count[i];
    }
    double dark = 0, dark_sum = 0, best = 0;
    float threshold = 0.5f;
    for (std::size_t t = 0; t + 1 < count.size(); ++t) {
        dark += count[t];
        dark_sum += double(t) * count[t];
        const double light = total - dark;
        if (dark == 0 || light == 0) continue;
        const double between = dark * light * std::pow(dark_sum / dark - (sum - dark_sum) / light, 2);
        if (between > best) {
            best = between;
            threshold = (float(t) + 0.5f) / 255.0f;
        }
    }
    return threshold;
}

// How far from the background a colour must be to be ink, when light
// colours are kept; and how far those the grey would lose must be, and how
// many of the icon's pixels they must make, for them to be kept: a black
// drawing's blended edges are fewer.
constexpr float INK_DIFFERENCE = 0.1f, LOST_DIFFERENCE = 0.15f, LOST_SHARE = 0.06f;

// Whether the grey that best parts the picture would lose its light
// colours: many pixels far from the background, yet lighter than that grey.
bool loses_light_colours(const Grey& g, float threshold) {
    std::size_t lost = 0;
    for (std::size_t i = 0; i < g.v.size(); ++i) lost += g.v[i] >= threshold && g.difference(i) > LOST_DIFFERENCE;
    return float(lost) >= LOST_SHARE * float(g.v.size());
}

// Black where the picture is darker than the threshold, or by Floyd-Steinberg
// error diffusion, which keeps the share of black close to the grey level.
std::vector<bool> black_and_white(Grey g, const IconReading& how, PictureNotes* notes) {
    const bool chosen = how.threshold_percent || how.dither;
    const bool dither = how.dither || (!chosen && g.many_tones);
    if (dither && !how.dither && notes) notes->push_back("many tones, as a photograph has: dithered (--threshold N parts it at one grey instead)");
    const float threshold = how.threshold_percent ? float(std::clamp(*how.threshold_percent, 0, 100)) / 100.0f
                            : dither                ? 0.5f
                                                    : threshold_from(g);
    if (!chosen && !dither && loses_light_colours(g, threshold)) {
        if (notes) notes->push_back("light colours kept: what differs from the background is ink (--threshold N parts it at one grey instead)");
        std::vector<bool> black(g.v.size());
        for (std::size_t i = 0; i < g.v.size(); ++i) black[i] = (g.difference(i) > INK_DIFFERENCE) != how.invert;
        return black;
    }
    std::vector<bool> black(g.v.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const float v = g.at(x, y);
            const bool is_black = v < threshold;
            black[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] = is_black != how.invert;
            if (!dither) continue;
            const float err = v - (is_black ? 0.0f : 1.0f);
            const auto spread = [&](int dx, int dy, float share) {
                if (x + dx >= 0 && x + dx < g.width && y + dy < g.height) g.at(x + dx, y + dy) += err * share;
            };
            spread(1, 0, 7 / 16.0f);
            spread(-1, 1, 3 / 16.0f);
            spread(0, 1, 5 / 16.0f);
            spread(1, 1, 1 / 16.0f);
        }
    return black;
}

// `drawing`: a text drawing, whose dots are enlarged only with --fit; a
// smaller picture fills the icon unless its pixel size is to be kept.
ICON_TYPE icon_of(const Grey& picture, const IconReading& how, bool drawing, PictureNotes* notes) {
    const double fits = std::min(double(ICON_SIZE) / picture.width, double(ICON_SIZE) / picture.height);
    const bool enlarge = drawing ? how.fit : !how.keep_size;
    const double scale = fits < 1 || enlarge ? fits : 1;
    if (notes && picture.drawn) notes->push_back("an SVG has no pixel size: drawn to fill the icon");
    else if (notes && !drawing && scale > 1) {
        notes->push_back(std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                         " pixels, enlarged to fill the icon (--no-fit keeps its pixel size)");
    }
    const int width = std::clamp(int(std::lround(picture.width * scale)), 1, ICON_SIZE);
    const int height = std::clamp(int(std::lround(picture.height * scale)), 1, ICON_SIZE);
    const Grey g = scaled(picture, width, height);
    const std::vector<bool> black = black_and_white(g, how, notes);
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
    for (const char* picture : {"jpg", "jpeg", "gif", "webp", "tif", "tiff", "bmp", "svg", "xpm"}) {
        if (name == picture) return PictureKind::Picture;
    }
    return std::nullopt;
}

std::optional<PictureKind> picture_kind_of_name(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return picture_kind_named(ext);
}

ICON_TYPE icon_from_picture(std::string_view content, std::string_view path, const IconReading& how, PictureNotes* notes) {
    const bool packed_icon = content.size() == PACKED_ICON_TYPE::SIZE && named_icn(path);
    const PictureKind kind = how.kind.value_or(packed_icon ? PictureKind::Icn : PictureKind::Picture);
    if (kind == PictureKind::Icn) {
        if (content.size() != PACKED_ICON_TYPE::SIZE) {
            throw BadPicture("a packed icon file has 350 bytes; this one has " + std::to_string(content.size()));
        }
        ICON_TYPE icon;
        UNPACK_ICON(PACKED_ICON_TYPE::decode(content), icon);
        if (how.invert)
            for (auto& b : icon.bytes) b = !b;
        return icon;
    }
    if (!how.kind && named_icn(path)) {
        throw BadPicture("a packed icon file has 350 bytes; this one has " + std::to_string(content.size()));
    }
    // Whatever the desktop's decoder knows is a picture; other text is a
    // drawing, unless a picture was asked for.
    if (kind != PictureKind::Text) {
        if (const std::optional<Grey> picture = read_picture(content, DECODE_SIDE, true)) return icon_of(*picture, how, false, notes);
        if (how.kind) throw BadPicture("not a picture in any format tgicon reads");
    }
    return icon_of(read_text_drawing(content, how.fit), how, true, notes);
}

std::optional<GreyPicture> grey_picture(std::string_view content, int side) {
    const std::optional<Grey> grey = read_picture(content, side);
    if (!grey) return std::nullopt;
    GreyPicture picture{grey->width, grey->height, std::vector<unsigned char>(grey->v.size())};
    for (std::size_t i = 0; i < grey->v.size(); ++i) picture.dark[i] = static_cast<unsigned char>(std::lround((1 - grey->v[i]) * 255));
    return picture;
}

ICON_TYPE read_icon_picture(const std::string& path, const IconReading& how, PictureNotes* notes) {
    ReadOnlyFile file = path == "-" ? ReadOnlyFile::standard_input(AT_READ_PICTURE) : ReadOnlyFile(path, AT_READ_PICTURE);
    const std::string content = read_rest(file, MAX_FILE);
    if (content.size() > MAX_FILE) throw BadPicture("the file is larger than any picture tgicon reads");
    return icon_from_picture(content, path, how, notes);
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
        case PictureKind::Picture: return {};
        case PictureKind::Png: {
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
