// tgview: draws a printer byte stream, as one of the drivers writes it,
// as the printed paper in PNG pictures, a page at a time.
#include <getopt.h>
#include <unistd.h>

#include <climits>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/cli.h"
#include "view/label_view.h"

namespace {

using namespace tg;

// The error site given to ReadOnlyFile whether the stream comes from a named file or from standard
// input.
constexpr ErrorSite AT_READ_STREAM{0x0000, 0x0021};

const char* const USAGE =
    "Usage: tgview [OPTION]... [FILE]\n"
    "Draw a printer byte stream (FILE, or standard input when FILE is - or not given)\n"
    "as the printed paper, in PNG pictures of one page each.\n"
    "\n"
    "  -d, --dialect D      escp (ESC/P), pcl (PCL raster) or escs (ESC S counted graphics);\n"
    "                       found from how the stream begins when not given\n"
    "  -o, --output F       the first page (default: FILE.png, or label.png for standard\n"
    "                       input); page 2 is F-2.png and so on; - writes the pages to\n"
    "                       standard output one after another\n"
    "      --dpi N          pixels per inch, 30 to 1200 (default 240)\n"
    "      --page-length N  inches of paper a page, 1 to 200 (default 50)\n"
    "      --max-pages N    stop a stream that feeds more pages than this (default 1000)\n"
    "      --max-bytes N    stop a stream longer than this many bytes (default 1073741824)\n"
    "  -h, --help           show this help and end\n"
    "      --version        show the version and end\n";

// Empty fields are filled in later by view: no dialect means detection, and no output means the
// input path plus ".png", or "label.png".
struct Options {
    std::optional<Dialect> dialect;
    std::optional<std::string> output;
    ViewOptions view;
    std::optional<std::string> input;  // none: standard input
};

Options parse(int argc, char** argv) {
    // Long-only options take codes from 256 upward, so they cannot collide with the character
    // codes 'd', 'o' and 'h' that getopt_long returns.
    enum { DPI = 256, PAGE_LENGTH, MAX_PAGES, MAX_BYTES, VERSION };
    static const option longopts[] = {
        {"dialect", required_argument, nullptr, 'd'},       {"output", required_argument, nullptr, 'o'},
        {"dpi", required_argument, nullptr, DPI},           {"page-length", required_argument, nullptr, PAGE_LENGTH},
        {"max-pages", required_argument, nullptr, MAX_PAGES}, {"max-bytes", required_argument, nullptr, MAX_BYTES},
        {"help", no_argument, nullptr, 'h'},                {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    // Silences getopt's own messages. With the leading ':' in the option string, a missing
    // argument returns ':' and an unknown option returns '?', and both reach option_mistake with
    // the word that was given.
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":d:o:h", longopts, nullptr)) != -1;) {
        switch (c) {
            case 'd':
                o.dialect = dialect_named(optarg);
                if (!o.dialect) throw UsageError(std::string("--dialect \"") + optarg + "\": use escp, pcl or escs");
                break;
            case 'o': o.output = optarg; break;
            // The range checks are the same as the limits USAGE gives.
            case DPI: o.view.dpi = int(bounded_number("--dpi", optarg, 30, 1200)); break;
            case PAGE_LENGTH: o.view.page_inches = double(bounded_number("--page-length", optarg, 1, 200)); break;
            case MAX_PAGES: o.view.max_pages = bounded_number("--max-pages", optarg, 1, 1000000); break;
            case MAX_BYTES: o.view.max_input_bytes = std::uint64_t(bounded_number("--max-bytes", optarg, 1, LONG_MAX)); break;
            case 'h': std::cout << USAGE; std::exit(0);
            case VERSION: print_version("tgview"); std::exit(0);
            default: option_mistake("tgview", c, argv[optind - 1]);
        }
    }
    if (argc - optind > 1) throw UsageError("give one FILE at most (see tgview --help)");
    // A "-" operand, or none at all, leaves input empty, which means standard input.
    if (optind < argc && std::string(argv[optind]) != "-") o.input = argv[optind];
    // Refuses to read from a terminal rather than wait for typed bytes.
    if (!o.input && ::isatty(STDIN_FILENO) == 1) throw UsageError("give a FILE, or a stream on standard input (see tgview --help)");
    return o;
}

// Each page a PNG file of its own: NAME.png, NAME-2.png, ...; or all of
// them one after another on standard output.
class PngPages : public PageSink {
public:
    explicit PngPages(std::string first) : first_(std::move(first)) {}
    // The name is recorded before the writer opens. names.size() + 1 is the page number, so the
    // first page is page 1 and gets the name given.
    void start_page(int width, int height) override {
        names.push_back(name_of(names.size() + 1));
        png_.emplace(names.back(), width, height);
    }
    // Valid only between start_page and end_page, while png_ holds a writer.
    void page_row(const std::uint8_t* rgb) override { png_->write_row(rgb); }
    void end_page() override {
        png_->finish();
        // Resetting lets the next start_page open a new writer.
        png_.reset();
    }
    // Holds one name per started page. The summary and the stop message read it.
    std::vector<std::string> names;

private:
    // "out.png" page 3 gives "out-3.png", and "out" page 2 gives "out-2". "-" stays "-" for every
    // page, so all pages go to standard output. A bare ".png" is not treated as a suffix.
    std::string name_of(std::size_t page) const {
        if (page == 1 || first_ == "-") return first_;
        const bool png = first_.size() > 4 && first_.compare(first_.size() - 4, 4, ".png") == 0;
        const std::string stem = png ? first_.substr(0, first_.size() - 4) : first_;
        return stem + "-" + std::to_string(page) + (png ? ".png" : "");
    }
    std::string first_;
    std::optional<PngWriter> png_;
};

// The caller must have at least one page in names.
void say_what_was_drawn(const PngPages& pages, Dialect dialect, bool auto_line_feed) {
    const std::size_t n = pages.names.size();
    std::cerr << (pages.names[0] == "-" ? "standard output" : pages.names[0]);
    if (n > 1) std::cerr << " to " << pages.names.back();
    std::cerr << ": " << dialect_name(dialect) << " stream drawn, " << n << (n == 1 ? " page" : " pages")
              << (auto_line_feed ? " (lines end in a bare CR: drawn as a printer set to feed a line at each CR)" : "") << '\n';
}

int view(const Options& o) {
    ReadOnlyFile file = o.input ? ReadOnlyFile(*o.input, AT_READ_STREAM) : ReadOnlyFile::standard_input(AT_READ_STREAM);
    StreamReader in(file, o.view.max_input_bytes);
    const std::string_view start = in.start();
    // An explicit --dialect skips detection entirely.
    const std::optional<Dialect> found = o.dialect ? o.dialect : detect_dialect(start);
    if (!found) std::cerr << "tgview: note: the stream holds no command of any dialect; drawn as ESC/P (--dialect to choose)\n";
    const Dialect dialect = found.value_or(Dialect::Escp);
    // Only ESC/P streams are checked for bare-CR line ends.
    const bool auto_line_feed = dialect == Dialect::Escp && needs_automatic_line_feed(start);
    PngPages pages(o.output.value_or(o.input ? *o.input + ".png" : "label.png"));
    Paper paper(o.view, pages);
    Warnings warnings;
    std::string stopped;
    try {
        draw_stream(in, dialect, paper, warnings, auto_line_feed);
    } catch (const PaperLimit& e) {
        stopped = std::string(e.what()) + " (raise --max-pages or --page-length)";
    } catch (const InputLimit& e) {
        paper.finish();
        stopped = std::string(e.what()) + " (raise --max-bytes)";
    }
    // Warnings and notes are printed only after drawing ends, whether it ended normally or at a
    // limit.
    for (const auto& w : warnings.kinds) std::cerr << "tgview: warning: " << w << '\n';
    for (const auto& n : warnings.notes) std::cerr << "tgview: note: " << n << '\n';
    if (!pages.names.empty()) say_what_was_drawn(pages, dialect, auto_line_feed);
    if (stopped.empty()) return 0;
    std::cerr << "tgview: " << file.path() << ": " << stopped << "; stopped after " << pages.names.size() << " pages\n";
    // A stream stopped at a limit still keeps the pages written so far but ends with EXIT_FAILED.
    return EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    // parse runs inside the lambda, so its UsageError reaches run_tool just as errors from view
    // do.
    return run_tool("tgview", [&] { return view(parse(argc, argv)); });
}
