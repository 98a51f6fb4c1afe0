// tgicon: makes a Tagwell icon (.ICN) from a picture (any format a desktop's
// pictures come in, or a text drawing), and shows an icon as a picture again.
#include <getopt.h>

#include <iostream>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tools/cli.h"
#include "pictures/icon_picture.h"

namespace {

using namespace tg;

constexpr ErrorSite AT_WRITE_ICON{0x0000, 0x0633};

const char* const USAGE =
    "Usage: tgicon [OPTION]... IN OUT\n"
    "Convert between a Tagwell icon (.ICN, 50 x 50) and a picture, either way.\n"
    "IN is a picture (PNG, JPEG, GIF, WebP, TIFF, BMP, SVG, XPM, PBM/PGM/PPM), a\n"
    "packed .ICN or a text drawing (any character but the blank is a dot); OUT is\n"
    ".ICN, .png, .pbm or .txt by its extension. - is standard input or output.\n"
    "\n"
    "A picture is scaled to fill the 50 x 50, keeping its shape, and centred; an\n"
    "SVG is drawn at that size. A photograph (many tones) is dithered; a picture\n"
    "whose light colours the grey that best parts it would lose (yellow on white)\n"
    "takes what differs from its background as ink. Each is said in one line.\n"
    "\n"
    "      --from KIND      read IN as a picture (png, pbm, jpeg, gif, svg, ...), icn or\n"
    "                       text, whatever its name\n"
    "      --to KIND        write OUT as png, pbm, icn or text (needed for -)\n"
    "      --threshold N    pixels whiter than N percent are white (default: the grey\n"
    "                       that best parts the picture's dark from its light)\n"
    "      --dither         spread the grey over black and white dots instead\n"
    "      --invert         swap black and white\n"
    "      --no-fit         a picture smaller than the icon keeps its pixel size\n"
    "      --fit            scale a text drawing to fill the icon (and one larger to fit)\n"
    "      --scale N        PNG and PBM output: each icon pixel N x N (default 1)\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n"
    "\n"
    "Example: tgicon logo.png LOGO.ICN && tgjob -i LOGO.ICN \"Ann Example\"\n";

struct Options {
    IconReading reading;
    std::optional<PictureKind> to;
    int scale = 1;
    std::string in, out;
};

PictureKind kind_named(const char* option, const char* name) {
    const auto kind = picture_kind_named(name);
    if (!kind) throw UsageError(std::string(option) + " \"" + name + "\": use png, pbm, icn or text");
    return *kind;
}

Options parse(int argc, char** argv) {
    // Long-only options get codes from 256 up, so they can never equal a short option letter.
    enum { FROM = 256, TO, THRESHOLD, DITHER, INVERT, FIT, NO_FIT, SCALE, VERSION };
    static const option longopts[] = {
        {"from", required_argument, nullptr, FROM},   {"to", required_argument, nullptr, TO},
        {"threshold", required_argument, nullptr, THRESHOLD}, {"dither", no_argument, nullptr, DITHER},
        {"invert", no_argument, nullptr, INVERT},     {"fit", no_argument, nullptr, FIT},
        {"no-fit", no_argument, nullptr, NO_FIT},
        {"scale", required_argument, nullptr, SCALE}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},   {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    // The ':' that opens the short-option string makes getopt_long return ':' for a missing
    // argument, and opterr = 0 silences its own messages. option_mistake alone then reports both
    // kinds of mistake, given the word getopt_long stopped on.
    for (int c; (c = getopt_long(argc, argv, ":h", longopts, nullptr)) != -1;) {
        switch (c) {
            case FROM: o.reading.kind = kind_named("--from", optarg); break;
            case TO: o.to = kind_named("--to", optarg); break;
            case THRESHOLD: o.reading.threshold_percent = int(bounded_number("--threshold", optarg, 0, 100)); break;
            case DITHER: o.reading.dither = true; break;
            case INVERT: o.reading.invert = true; break;
            case FIT: o.reading.fit = true; break;
            case NO_FIT: o.reading.keep_size = true; break;
            case SCALE: o.scale = int(bounded_number("--scale", optarg, 1, 64)); break;
            case 'h': std::cout << USAGE; std::exit(0);
            case VERSION: print_version("tgicon"); std::exit(0);
            default: option_mistake("tgicon", c, argv[optind - 1]);
        }
    }
    if (argc - optind != 2) throw UsageError("give IN and OUT (see tgicon --help)");
    o.in = argv[optind];
    o.out = argv[optind + 1];
    // Without --to, the output kind is looked up from OUT's name. Standard output has no name to
    // go by, so "-" always needs --to.
    if (!o.to) o.to = o.out == "-" ? std::nullopt : picture_kind_of_name(o.out);
    // A kind of Picture is refused here just like an unknown one, since OUT must be png, pbm, icn
    // or text.
    if (!o.to || *o.to == PictureKind::Picture) throw UsageError("\"" + o.out + "\": say what to write with --to png, pbm, icn or text");
    return o;
}

void write_icon(const Options& o, const ICON_TYPE& icon) {
    // commit() is reached only after the whole icon has been written.
    OutputFile out = o.out == "-" ? OutputFile::standard_output("standard output", AT_WRITE_ICON) : OutputFile(o.out, AT_WRITE_ICON);
    out.write(icon_as(icon, *o.to, o.scale));
    out.commit();
}

// A picture that came out nearly blank or nearly black was most likely
// parted at the wrong grey: say so, with what to try.
void warn_if_nearly_one_colour(const Options& o, const ICON_TYPE& icon) {
    // An icon read from an .ICN, whether chosen by --from icn or by IN's name, was never parted at
    // a grey, so it gets no warning.
    if (o.reading.kind == PictureKind::Icn || picture_kind_of_name(o.in) == PictureKind::Icn) return;
    int black = 0;
    // Icon coordinates run from 1 to ICON_SIZE in both directions.
    for (int X = 1; X <= ICON_SIZE; ++X)
        for (int Y = 1; Y <= ICON_SIZE; ++Y) black += icon.is_set(X, Y);
    const int dots = ICON_SIZE * ICON_SIZE;
    // The percentages are compared without division. With a 50 x 50 icon, dots is 2500: fewer than
    // 25 black dots (under 1%) counts as almost white, and more than 2450 (over 98%) as almost
    // black.
    if (black * 100 < dots) {
        std::cerr << "tgicon: warning: " << o.in << ": the icon came out almost white (" << black
                  << " black dots); try --threshold 90 or --dither\n";
    } else if (black * 100 > dots * 98) {
        std::cerr << "tgicon: warning: " << o.in << ": the icon came out almost black; try --invert or a lower --threshold\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    return run_tool("tgicon", [&] {
        const Options o = parse(argc, argv);
        ICON_TYPE icon;
        PictureNotes notes;
        try {
            // A BadPicture becomes a usage error that starts with IN's name. Other errors go on to
            // run_tool unchanged.
            icon = read_icon_picture(o.in, o.reading, &notes);
        } catch (const BadPicture& e) {
            throw UsageError(o.in + ": " + e.what());
        }
        // Notes such as a dithered photograph go to standard error, one line each, so they never
        // mix with an icon written to standard output.
        for (const auto& note : notes) std::cerr << "tgicon: " << o.in << ": " << note << '\n';
        warn_if_nearly_one_colour(o, icon);
        // The warning does not stop the run: the icon is written whether or not it came out nearly
        // one colour.
        write_icon(o, icon);
        return 0;
    });
}
