// tglib: lists, shows and exports the graphics of a Print Shop, PrintMaster
// or NP library, read and fitted exactly as 2TG reads and fits them.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/fitting.h"
#include "platform/args.h"
#include "platform/files.h"
#include "tools/cli.h"
#include "pictures/picture.h"

namespace {

using namespace tg;

constexpr ErrorSite AT_EXPORT{0x0000, 0x0077};

const char* const USAGE =
    "Usage: tglib list MODE GRAPHLIB\n"
    "       tglib sheet MODE GRAPHLIB [-o FILE.png] [--first N] [--count M]\n"
    "       tglib export MODE GRAPHLIB [--icn METHOD | --pbm] [--first N] [--count M] -o DIR\n"
    "Show what a graphics library holds, as 2TG reads it.\n"
    "MODE is PS (The Print Shop, GRAPHLIB.DAT), PM (PrintMaster, GRAPHLIB.SHP)\n"
    "or NP (GRAPHLIB.PNG, else GRAPHLIB.POG), in capitals or small letters.\n"
    "GRAPHLIB may name the library file with its extension too.\n"
    "\n"
    "  list            the file read, its number of graphics and any partial record\n"
    "  sheet           a PNG contact sheet: every graphic twice its size, its number under it\n"
    "                  (default file: GRAPHLIB.png in the current folder; -o - standard output)\n"
    "  export          one file a graphic, named by number (0001.pbm, 0001.ICN, ...):\n"
    "    --pbm         the graphic as a PBM picture of 88 x 52 (the default)\n"
    "    --icn METHOD  a packed icon fitted by METHOD L, C, R or S, as 2TG makes it\n"
    "  --first N       start at graphic N (default 1)\n"
    "  --count M       this many graphics (default: to the last)\n"
    "  -o              the sheet's file, or the folder for export\n"
    "  -h, --help      show this help and end\n"
    "      --version   show the version and end\n";

struct Options {
    std::string command, mode, graphlib;
    std::optional<std::string> output;
    std::optional<long> first, count;
    const FitMethod* method = nullptr;  // nullptr: PBM
};

Options parse(int argc, char** argv) {
    enum { FIRST = 256, COUNT, ICN, PBM, VERSION };
    static const option longopts[] = {
        {"first", required_argument, nullptr, FIRST}, {"count", required_argument, nullptr, COUNT},
        {"icn", required_argument, nullptr, ICN},     {"pbm", no_argument, nullptr, PBM},
        {"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    // -o is the only short option that takes an argument. The leading ':' makes a missing argument
    // reach option_mistake instead of getopt_long's own message.
    for (int c; (c = getopt_long(argc, argv, ":o:h", longopts, nullptr)) != -1;) {
        switch (c) {
            case 'o': o.output = optarg; break;
            case FIRST: o.first = bounded_number("--first", optarg, 1, LONG_MAX); break;
            case COUNT: o.count = bounded_number("--count", optarg, 1, LONG_MAX); break;
            case ICN: {
                // fit_method gives nullptr for a letter it does not know, and that becomes the
                // usage error below.
                o.method = fit_method(option_letter(optarg));
                if (!o.method) throw UsageError(std::string("--icn \"") + optarg + "\": use L, C, R or S");
                break;
            }
            // --icn and --pbm overwrite each other, so the last one given decides the export
            // format.
            case PBM: o.method = nullptr; break;
            case 'h': std::cout << USAGE; std::exit(0);
            case VERSION: print_version("tglib"); std::exit(0);
            default: option_mistake("tglib", c, argv[optind - 1]);
        }
    }
    // getopt_long moves words that are not options to the end of argv by default, so options may
    // follow the command words, as USAGE shows.
    const std::vector<std::string> words(argv + optind, argv + argc);
    if (words.size() != 3) throw UsageError("give a command, a MODE and a GRAPHLIB (see tglib --help)");
    o.command = words[0];
    o.mode = words[1];
    o.graphlib = words[2];
    if (o.command != "list" && o.command != "sheet" && o.command != "export") {
        throw UsageError("\"" + o.command + "\": the commands are list, sheet and export");
    }
    // MODE is checked here so that main can dereference library_kind_for's result without testing
    // it again.
    if (!library_kind_for(o.mode)) throw UsageError("MODE \"" + o.mode + "\": use PS, PM or NP");
    // --first, --count and the other checks against the library's contents wait until the library
    // is open.
    if (o.command == "export" && !o.output) throw UsageError("export needs -o DIR, the folder for the files");
    return o;
}

// The graphics chosen with --first and --count, checked against the library.
struct Range {
    long first, last;
};

Range chosen_range(const Options& o, const GraphicLibrary& library) {
    const long whole = library.whole_graphics();
    // A library with no whole graphic is a runtime error, not a usage error, since no --first or
    // --count could help it.
    if (whole == 0) throw std::runtime_error(library.path() + ": holds no whole graphic");
    const long first = o.first.value_or(1);
    if (first > whole) {
        throw UsageError("--first " + std::to_string(first) + ": " + library.path() + " holds graphics 1 to " + std::to_string(whole));
    }
    // The default count runs to the last graphic. Example: with 120 whole graphics and --first
    // 101, the count is 20 and the range is 101 to 120; --count 25 there is refused.
    const long count = o.count.value_or(whole - first + 1);
    if (count > whole - first + 1) {
        throw UsageError("--count " + std::to_string(count) + ": from graphic " + std::to_string(first) + " on, " + library.path() +
                    " holds " + std::to_string(whole - first + 1));
    }
    // last is first + count - 1, so the range includes both ends.
    return {first, first + count - 1};
}

void list(const GraphicLibrary& library) {
    std::cout << library.path() << ": " << library.kind().name << " library";
    if (library.used_fallback()) std::cout << " (.POG: no .PNG could be opened)";
    std::cout << '\n' << library.whole_graphics() << " whole graphics\n";
    if (library.trailing_bytes() > 0) {
        std::cout << library.trailing_bytes() << " trailing bytes of a partial record\n";
    }
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void sheet(const Options& o, const GraphicLibrary& library) {
    const Range range = chosen_range(o, library);
    // The default name is the last part of GRAPHLIB plus .png, written in the current folder.
    // libs/SCENE gives SCENE.png, and SCENE.DAT gives SCENE.DAT.png.
    const std::string path = o.output.value_or(base_name(o.graphlib) + ".png");
    const Font font(Face::Sans, 14);
    constexpr int SCALE = 2, MARGIN = 14, COLUMNS = 8;
    // Each cell holds the graphic at twice its size plus a one-pixel frame on every side, hence
    // the + 2.
    constexpr int CELL_W = GRAPHIC_TYPE::WIDTH * SCALE + 2, CELL_H = GRAPHIC_TYPE::HEIGHT * SCALE + 2;
    constexpr Rgb FRAME{150, 150, 150};
    const long count = range.last - range.first + 1;
    // A sheet with fewer graphics than COLUMNS is only as wide as they need. rows rounds up, so 17
    // graphics give 3 rows.
    const int columns = int(std::min<long>(count, COLUMNS));
    const long rows = (count + COLUMNS - 1) / COLUMNS;
    const int band_h = CELL_H + font.line_height() + MARGIN;
    const int title_h = font.line_height() + MARGIN;
    const int width = MARGIN + columns * (CELL_W + MARGIN);
    // libpng writes no picture taller than this; say so before anything is made.
    constexpr long MAX_HEIGHT = 1000000;
    // The bound counts how many whole bands fit below the title within MAX_HEIGHT, at eight
    // graphics a band. Anything past that is refused before the PNG file is created.
    const long most = (MAX_HEIGHT - MARGIN - title_h) / band_h * COLUMNS;
    if (count > most) {
        throw UsageError("a sheet of " + std::to_string(count) + " graphics would be taller than a PNG picture may be; " +
                         "draw at most " + std::to_string(most) + " a sheet, with --first and --count");
    }
    // Only one band canvas exists at a time: the title band is written first, then one row of up
    // to eight cells after another.
    PngWriter png(path, width, MARGIN + title_h + int(rows) * band_h);

    Canvas band(width, MARGIN + title_h, WHITE);
    font.draw(band, MARGIN, MARGIN + font.ascent(),
              library.path() + "  (" + std::string(library.kind().name) + ")  graphics " + std::to_string(range.first) + " to " +
                  std::to_string(range.last),
              BLACK);
    png.write_rows(band, band.height());

    Canvas cells(width, band_h, WHITE);
    for (long n = range.first; n <= range.last; n += COLUMNS) {
        // The same band canvas is reused for every row of cells, so it is cleared first.
        cells.clear(WHITE);
        for (long k = n; k < n + COLUMNS && k <= range.last; ++k) {
            const int x0 = MARGIN + int(k - n) * (CELL_W + MARGIN);
            // A grey rectangle is filled, then its inside is painted white, which leaves a
            // one-pixel frame.
            cells.fill(x0, 0, CELL_W, CELL_H, FRAME);
            cells.fill(x0 + 1, 1, CELL_W - 2, CELL_H - 2, WHITE);
            const GRAPHIC_TYPE g = library.graphic(k);
            // Each set pixel becomes a SCALE x SCALE black square, moved by 1 in each direction to
            // sit inside the frame.
            for (int r = 0; r < GRAPHIC_TYPE::HEIGHT; ++r)
                for (int p = 0; p < GRAPHIC_TYPE::WIDTH; ++p)
                    if (g.pixel(r, p)) cells.fill(x0 + 1 + p * SCALE, 1 + r * SCALE, SCALE, SCALE, BLACK);
            const std::string number = std::to_string(k);
            // The number is centred under its cell, with its baseline two pixels plus the font's
            // ascent below the cell.
            font.draw(cells, x0 + (CELL_W - font.width(number)) / 2, CELL_H + font.ascent() + 2, number, BLACK);
        }
        // Every band is written at full band_h even when the last row is partial, so unused cells
        // stay white and the height matches the one given to PngWriter.
        png.write_rows(cells, band_h);
    }
    // The summary goes to standard error when the PNG itself went to standard output, so it never
    // mixes with the picture's bytes.
    png.finish();
    (path == "-" ? std::cerr : std::cout) << (path == "-" ? "standard output" : path) << ": " << count << " graphics\n";
}

void make_folder(const std::string& dir) {
    // An existing entry is accepted through EEXIST. The stat then makes sure it is a folder and
    // not a file, and access makes sure it can be written to.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw std::runtime_error(dir + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw std::runtime_error(dir + ": not a folder");
    if (::access(dir.c_str(), W_OK) != 0) throw std::runtime_error(dir + ": " + std::strerror(errno));
}

std::string numbered(long n, int digits, const char* extension) {
    std::string s = std::to_string(n);
    // The number is padded with zeros up to `digits`; a longer number is left whole. Example: 7
    // with 4 digits gives 0007.pbm, and 12345 gives 12345.pbm.
    return std::string(std::size_t(std::max(0, digits - int(s.size()))), '0') + s + extension;
}

void show_progress(long done, long total, bool progress) {
    // The line is redrawn in place through \r every 100th graphic and at the end, and only the
    // last update adds a newline.
    if (progress && (done % 100 == 0 || done == total)) {
        std::cerr << "\rtglib: " << done << " of " << total << " exported" << (done == total ? "\n" : "") << std::flush;
    }
}

void export_graphics(const Options& o, const GraphicLibrary& library) {
    const Range range = chosen_range(o, library);
    const std::string dir = *o.output;
    make_folder(dir);
    // The numbers take at least four digits, more when the last number is longer, so all names in
    // one export have the same width and sort in order. A last of 12000 gives 00001.pbm onward.
    const int digits = std::max(4, int(std::to_string(range.last).size()));
    const long total = range.last - range.first + 1;
    // Progress is shown only for more than 100 graphics, and only when standard error is a
    // terminal.
    const bool progress = total > 100 && ::isatty(STDERR_FILENO) == 1;
    for (long n = range.first; n <= range.last; ++n) {
        const GRAPHIC_TYPE g = library.graphic(n);
        std::string file, bytes;
        if (o.method) {
            file = dir + "/" + numbered(n, digits, ".ICN");
            bytes = GRAPH2ICON(g, *o.method).encode();
        } else {
            file = dir + "/" + numbered(n, digits, ".pbm");
            // The P4 header gives the size as 88 x 52, and the graphic's bytes follow unchanged as
            // the raster.
            bytes = "P4\n88 52\n" + std::string(reinterpret_cast<const char*>(g.bytes.data()), g.bytes.size());
        }
        write_file_whole(file, bytes, AT_EXPORT);
        // The count passed starts at 1 for the first graphic chosen, not at that graphic's number.
        show_progress(n - range.first + 1, total, progress);
    }
}

// GRAPHLIB as 2TG takes it (without extension), or the library file itself
// (SCENE.DAT, as tab completion gives it).
GraphicLibrary open_library(const LibraryKind& kind, const std::string& GRAPHLIB, LibraryKind& exact) {
    struct stat st {};
    // GRAPHLIB is taken as the library file itself only when it already ends in the kind's
    // extension or its fallback and names an existing file. A copy of the kind is then stored in
    // the caller's `exact`, with both extensions emptied, so the name is opened exactly as given.
    // Otherwise the kind adds its extensions to GRAPHLIB.
    if ((has_extension(GRAPHLIB, kind.extension) || has_extension(GRAPHLIB, kind.fallback_extension)) &&
        ::stat(GRAPHLIB.c_str(), &st) == 0) {
        exact = kind;
        exact.extension = "";
        exact.fallback_extension = "";
        return GraphicLibrary(exact, GRAPHLIB);
    }
    return GraphicLibrary(kind, GRAPHLIB);
}

}  // namespace

int main(int argc, char** argv) {
    return run_tool("tglib", [&] {
        const Options o = parse(argc, argv);
        LibraryKind exact{};
        // `exact` is declared before the library and lives until the lambda ends, so the kind the
        // library was made from stays in place for as long as the library is used.
        const GraphicLibrary library = open_library(*library_kind_for(o.mode), o.graphlib, exact);
        // parse accepted only list, sheet and export, so any command not matched here is export.
        if (o.command == "list") list(library);
        else if (o.command == "sheet") sheet(o, library);
        else export_graphics(o, library);
        return 0;
    });
}
