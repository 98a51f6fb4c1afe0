// Text through FreeType, each character rendered once per font.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>

#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "pictures/picture.h"

namespace tg {

namespace {

// The fontconfig pattern of a face: the fonts a desktop has, found as the
// desktop finds them, with its own fallbacks.
const char* pattern_of(Face face) {
    // Each face maps to a fontconfig name string: family names separated by commas, and ":bold"
    // for the weight.
    switch (face) {
        case Face::Sans: return "DejaVu Sans";
        case Face::Mono: return "DejaVu Sans Mono";
        case Face::MonoBold: return "DejaVu Sans Mono:bold";
        case Face::Courier: return "Nimbus Mono PS,Courier,monospace";
        case Face::CourierBold: return "Nimbus Mono PS,Courier,monospace:bold";
    }
    // Reached only for a value outside the enum's listed faces.
    return "monospace";
}

// Parses the name, applies the configuration's and the default substitutions, then takes
// fontconfig's best match; returns "" when the name does not parse or the match has no file.
std::string matched_file(const char* name) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (!pattern) return {};
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    // `path` points into `match`, so it is copied into `file` before `match` is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

}  // namespace

// Caches each face's file under a mutex, so fontconfig is asked once per face; an empty result is
// cached too.
std::string font_file(Face face) {
    static std::mutex guard;
    static std::map<Face, std::string> found;
    const std::lock_guard<std::mutex> hold(guard);
    auto known = found.find(face);
    if (known == found.end()) known = found.emplace(face, matched_file(pattern_of(face))).first;
    return known->second;
}

// A character rendered once: its coverage bitmap and where it stands.
struct Glyph {
    // Pixels: `left` and `top` place the bitmap from the pen position and baseline, and `advance`
    // moves the pen.
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<std::uint8_t> coverage;
};

struct Font::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Rendering costs far more than drawing: each character is rendered once.
    std::unordered_map<char32_t, Glyph> glyphs;
    const Glyph& glyph(char32_t c);
};

const Glyph& Font::Impl::glyph(char32_t c) {
    auto found = glyphs.find(c);
    if (found != glyphs.end()) return found->second;
    Glyph g;
    // A character that fails to load is still cached, as an empty glyph with zero advance, so it
    // draws nothing and takes no width.
    if (FT_Load_Char(face, c, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        g = {slot->bitmap_left, slot->bitmap_top, int(slot->bitmap.width), int(slot->bitmap.rows), int(slot->advance.x >> 6), {}};
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col) {
                // The bitmap's rows are `pitch` bytes apart, which can differ from `width`, so
                // they are copied into a tightly packed array.
                g.coverage[std::size_t(row * g.width + col)] = slot->bitmap.buffer[row * slot->bitmap.pitch + col];
            }
    }
    return glyphs.emplace(c, std::move(g)).first->second;
}

Font::Font(Face face, int pixel_size) : impl_(std::make_unique<Impl>()) {
    const std::string file = font_file(face);
    if (FT_Init_FreeType(&impl_->library) != 0) throw std::runtime_error("FreeType could not start");
    // An empty `file` from font_file fails here and is reported as "no font". The library is freed
    // by hand, because the destructor does not run when a constructor throws.
    if (FT_New_Face(impl_->library, file.c_str(), 0, &impl_->face) != 0) {
        FT_Done_FreeType(impl_->library);
        throw std::runtime_error((file.empty() ? std::string("no font") : file) +
                                 ": font cannot be loaded (install fonts-dejavu-core and fonts-urw-base35)");
    }
    // A width of 0 asks FreeType to use the same size as the height.
    FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixel_size));
}

Font::~Font() {
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->library);
}

// FreeType gives these metrics in 26.6 fixed point, and shifting by 6 gives whole pixels.
int Font::ascent() const { return int(impl_->face->size->metrics.ascender >> 6); }
int Font::line_height() const { return int(impl_->face->size->metrics.height >> 6); }

int Font::char_width(char32_t c) const { return impl_->glyph(c).advance; }

int Font::width(std::string_view text) const {
    int w = 0;
    // Each byte counts as one character code from 0 to 255.
    for (unsigned char c : text) w += char_width(c);
    return w;
}

void Font::draw_char(Canvas& canvas, int x, int y, char32_t c, Rgb colour, int stretch) const {
    const Glyph& g = impl_->glyph(c);
    for (int row = 0; row < g.rows; ++row) {
        for (int col = 0; col < g.width; ++col) {
            const std::uint8_t coverage = g.coverage[std::size_t(row * g.width + col)];
            if (coverage == 0) continue;
            // `y` is the baseline. Each column is repeated `stretch` times: with stretch 2, left 1
            // and col 3, the pixels go to x+8 and x+9.
            for (int s = 0; s < stretch; ++s) canvas.blend(x + (g.left + col) * stretch + s, y - g.top + row, colour, coverage);
        }
    }
}

void Font::draw(Canvas& canvas, int x, int y, std::string_view text, Rgb colour, int stretch) const {
    for (unsigned char c : text) {
        draw_char(canvas, x, y, c, colour, stretch);
        // The advance is scaled by the same stretch as the glyph.
        x += char_width(c) * stretch;
    }
}

}  // namespace tg
