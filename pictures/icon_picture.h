// Icons from the pictures people have (PNG, JPEG, GIF, WebP, TIFF, BMP, SVG,
// XPM, PBM/PGM/PPM, through the desktop's own decoder; text drawings) and
// back: read, scaled into 50 x 50, made black and white.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shared/job_records.h"

namespace tg {

// Png, Netpbm, Icn and Text are also what an icon is written as; Picture is
// any other format the decoder reads.
enum class PictureKind { Png, Netpbm, Icn, Text, Picture };

// What tells the kinds apart on the command line: png, pbm (any netpbm), icn,
// text, and jpeg, gif, webp, tiff, bmp, svg, xpm.
std::optional<PictureKind> picture_kind_named(std::string_view name);
// The kind a file name's extension asks for (.png, .pbm/.pgm/.ppm/.pnm, .icn,
// .txt, .jpg and the other picture formats).
std::optional<PictureKind> picture_kind_of_name(std::string_view path);

// A picture that cannot be made into an icon; the text says what is wrong.
struct BadPicture : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct IconReading {
    std::optional<PictureKind> kind;  // none: found from the content and the name
    std::optional<int> threshold_percent;  // a pixel whiter than this is white; none: from the picture (Otsu)
    bool dither = false;              // Floyd-Steinberg error diffusion instead
    bool invert = false;
    bool fit = false;                 // scale a text drawing to fill the icon (and one larger than it to fit)
    bool keep_size = false;           // a picture smaller than the icon keeps its pixel size instead of filling it
};

// What was done to a picture that a user should hear of, a line each: a
// picture enlarged to fill the icon, an SVG drawn at the icon's size, a
// photograph dithered, light colours kept as ink.
using PictureNotes = std::vector<std::string>;

// The icon a picture makes: a packed icon read as it is; any picture the
// decoder knows; other text as a drawing. A picture is scaled to fill the
// 50 x 50 (area averaging, keeping its aspect ratio) and centred; an SVG is
// drawn at that size. Unless a threshold or dithering is asked for, a
// picture of many tones (a photograph) is dithered, one whose light colours
// the grey that best parts it would lose takes what differs from its
// background as ink, and any other is parted at that grey. Throws
// BadPicture. `notes`, when given, gets what was done.
ICON_TYPE icon_from_picture(std::string_view content, std::string_view path, const IconReading& how, PictureNotes* notes = nullptr);

// A picture in any format the decoder reads, in grey: the darkness of each
// pixel, 0 white to 255 black, row after row. One larger than `side` pixels
// is decoded smaller, its shape kept. None when the bytes are no picture;
// throws BadPicture for a damaged one.
struct GreyPicture {
    int width, height;
    std::vector<unsigned char> dark;
};
std::optional<GreyPicture> grey_picture(std::string_view content, int side);

// Reads `path` ("-": standard input) and makes its icon. Throws DosError
// when the file cannot be read, BadPicture when it is no picture.
ICON_TYPE read_icon_picture(const std::string& path, const IconReading& how, PictureNotes* notes = nullptr);

// The icon as a file of `kind` (not Picture): the packed .ICN; PNG or PBM,
// each icon pixel a block of scale x scale; a text drawing of "*" and blanks.
std::string icon_as(const ICON_TYPE& icon, PictureKind kind, int scale = 1);

}  // namespace tg
