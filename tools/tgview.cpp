// tgview: draws a printer byte stream, as one of the drivers writes it,
// as the printed paper in a PNG picture.
#include <getopt.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/files.h"
#include "tools/label_view.h"

namespace {

using namespace tg;

constexpr ErrorSite AT_READ_STREAM{0x0000, 0x0021};

const char* const USAGE =
    "Usage: tgview [-d escp|pcl|escs] [-o OUT.png] [--dpi N] [FILE]\n"
    "Draw a printer byte stream (FILE, or standard input) as the printed paper.\n"
    "\n"
    "  -d, --dialect D   escp (ESC/P), pcl (PCL raster) or escs (ESC S counted graphics);\n"
    "                    found from the stream when not given\n"
    "  -o, --output F    the picture (default: FILE.png, or label.png for standard input)\n"
    "      --dpi N       pixels per inch, 30 to 1200 (default 240)\n"
    "  -h, --help        show this help and end\n"
    "      --version     show the version and end\n";

struct Options {
    std::optional<Dialect> dialect;
    std::optional<std::string> output;
    int dpi = 240;
    std::optional<std::string> input;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << "tgview: " << message << '\n';
    std::exit(2);
}

Options parse(int argc, char** argv) {
    enum { DPI = 256, VERSION };
    static const option longopts[] = {
        {"dialect", required_argument, nullptr, 'd'}, {"output", required_argument, nullptr, 'o'},
        {"dpi", required_argument, nullptr, DPI},     {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},   {nullptr, 0, nullptr, 0},
    };
    Options o;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":d:o:h", longopts, nullptr)) != -1;) {
        switch (c) {
            case 'd':
                o.dialect = dialect_named(optarg);
                if (!o.dialect) usage_error(std::string("--dialect \"") + optarg + "\": use escp, pcl or escs");
                break;
            case 'o': o.output = optarg; break;
            case DPI: {
                char* end = nullptr;
                const long v = std::strtol(optarg, &end, 10);
                if (*optarg == '\0' || *end != '\0' || v < 30 || v > 1200) {
                    usage_error(std::string("--dpi \"") + optarg + "\": give a whole number from 30 to 1200");
                }
                o.dpi = int(v);
                break;
            }
            case 'h': std::cout << USAGE; std::exit(0);
            case VERSION: std::cout << "tgview (Tagwell companion programs) 1.0\n"; std::exit(0);
            case ':': usage_error(std::string(argv[optind - 1]) + ": needs a value (see tgview --help)");
            default: usage_error(std::string(argv[optind - 1]) + ": unknown option (see tgview --help)");
        }
    }
    if (argc - optind > 1) usage_error("give one FILE at most (see tgview --help)");
    if (optind < argc) o.input = argv[optind];
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        const std::string stream = o.input ? read_whole_file(*o.input, AT_READ_STREAM)
                                           : std::string(std::istreambuf_iterator<char>(std::cin), {});
        const Dialect dialect = o.dialect.value_or(detect_dialect(stream));
        ViewOptions view;
        view.dpi = o.dpi;
        Paper paper(view);
        Warnings warnings;
        const bool auto_line_feed = dialect == Dialect::Escp && needs_automatic_line_feed(stream);
        draw_stream(stream, dialect, paper, warnings, auto_line_feed);
        for (const auto& w : warnings.kinds) std::cerr << "tgview: warning: " << w << '\n';
        const std::string out = o.output.value_or(o.input ? *o.input + ".png" : "label.png");
        write_png(out, paper.picture());
        std::cout << out << ": " << dialect_name(dialect) << " stream drawn"
                  << (auto_line_feed ? " (lines end in a bare CR: drawn as a printer set to feed a line at each CR)" : "") << '\n';
        return 0;
    } catch (const DosError& e) {
        std::cerr << "tgview: " << e.subject << ": " << e.reason << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "tgview: " << e.what() << '\n';
        return 1;
    }
}
