#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "fixtures.h"
#include "drivers/frame.h"
#include "platform/files.h"
#include "view/label_view.h"

using namespace tgtest;
using namespace tg;

namespace {

struct Drawn {
    std::unique_ptr<MemoryPages> paper;
    Warnings warnings;
    bool cut = false;  // the stream fed more pages than allowed
};

// The stream drawn in its own dialect, or in `dialect`.
Drawn draw(const std::string& stream, ViewOptions options = {}, std::optional<Dialect> dialect = {}, std::optional<bool> auto_lf = {}) {
    Drawn d;
    d.paper = std::make_unique<MemoryPages>(options);
    Paper paper(options, *d.paper);
    const Dialect as = dialect ? *dialect : detect_dialect(stream).value_or(Dialect::Escp);
    try {
        draw_stream(stream, as, paper, d.warnings, auto_lf.value_or(as == Dialect::Escp && needs_automatic_line_feed(stream)));
    } catch (const PaperLimit&) {
        d.cut = true;
    }
    return d;
}

bool inked(const MemoryPages& p, double x, double y) {
    const Rgb c = p.at(x, y);
    return c.r != 255 || c.g != 255 || c.b != 255;
}

// Any clearly green pixel in the top text line, left 2 inches.
bool green_text(const MemoryPages& p) {
    for (double x = 0; x < 2; x += 0.01)
        for (double y = 0; y < 0.1; y += 0.004) {
            const Rgb c = p.at(x, y);
            if (c.g > c.r + 60 && c.g > c.b + 60) return true;
        }
    return false;
}

bool any_ink(const MemoryPages& p, double x0, double y0, double x1, double y1) {
    for (double y = y0; y < y1; y += 1.0 / 240)
        for (double x = x0; x < x1; x += 1.0 / 240)
            if (inked(p, x, y)) return true;
    return false;
}

// Where a driver puts icon pixel (X, Y) of the first label, in inches: the
// left edge, the top edge, and the dot's width and height.
struct Geometry {
    std::string_view driver;
    double column;        // width of an icon pixel
    double row;           // height of an icon pixel
    double stripe_pitch;  // distance of the print lines for stripe printers; 0 for raster
    double text_x;        // where text stands, right of the icon
};

double pixel_top(const Geometry& g, int Y) {
    if (g.stripe_pitch == 0) return (Y - 1) * g.row;
    return ((Y - 1) / 8) * g.stripe_pitch + ((Y - 1) % 8) * g.row;
}

// Every driver but escpe: its lines are 20/216 inch apart, closer than its
// eight pins reach, so its stripes overlap and there is no grid to check.
constexpr std::string_view NO_GRID = "escpe";
const Geometry GEOMETRIES[] = {
    {"escpa", 3.0 / 240, 1.0 / 72, 1.0 / 6, 0.7},
    {"escpb", 3.0 / 240, 1.0 / 72, 24.0 / 216, 0.7},
    {"escpc", 3.0 / 240, 1.0 / 72, 24.0 / 216, 0.7},
    {"escpd", 3.0 / 240, 1.0 / 72, 1.0 / 6, 0.7},
    {"escpf", 3.0 / 240, 1.0 / 72, 24.0 / 216, 0.7},
    {"escpg", 3.0 / 240, 1.0 / 72, 1.0 / 6, 0.7},
    {"escph", 3.0 / 240, 1.0 / 72, 24.0 / 216, 0.7},
    {"pclraster", 1.0 / 75, 1.0 / 75, 0, 0.75},
    {"pclraster2", 1.0 / 75, 1.0 / 75, 0, 0.75},
    {"pclcolor", 1.0 / 90, 1.0 / 90, 0, 0.75},
    {"escsgfx", 1.0 / 80, 1.0 / 72, 16.0 / 144, 0.7},
};

}  // namespace

// Walks the drivers' own table: a new driver that tgview cannot draw fails here.
TEST(Tgview, EveryDriverPutsTheIconPixelsOnTheDotGrid) {
    for (const auto& driver : all_drivers()) {
        if (driver.name == NO_GRID) continue;
        const auto row = std::find_if(std::begin(GEOMETRIES), std::end(GEOMETRIES), [&](const Geometry& g) { return g.driver == driver.name; });
        ASSERT_NE(row, std::end(GEOMETRIES)) << driver.name << " has no dot grid here to be checked against";
        const Geometry& g = *row;
        for (unsigned seed : {1u, 2u}) {
            JobSpec s;
            s.icon = random_icon(seed * 97 + unsigned(g.driver[4]));
            const std::string stream = render_bytes(std::string(g.driver), s);
            ASSERT_EQ(detect_dialect(stream), driver.dialect) << g.driver;
            const Drawn d = draw(stream);
            for (int X = 1; X <= 50; ++X)
                for (int Y = 1; Y <= 50; ++Y) {
                    const double x = (X - 1 + 0.5) * g.column, y = pixel_top(g, Y) + 0.5 * g.row;
                    ASSERT_EQ(inked(*d.paper, x, y), s.icon.is_set(X, Y)) << g.driver << " pixel " << X << "," << Y;
                }
        }
    }
}

TEST(Tgview, TextLinesStandOnTheirRows) {
    for (const auto& g : GEOMETRIES) {
        JobSpec s;
        s.lines = {"xxxx", "xxxx", "xxxx", "", "xxxx", "xxxx"};  // no part above the x-height: lines stay apart
        const Drawn d = draw(render_bytes(std::string(g.driver), s));
        for (int n = 1; n <= 6; ++n) {
            double top, bottom;
            if (g.stripe_pitch > 0) {
                top = (n - 1) * g.stripe_pitch;
                bottom = top + 8 * g.row;
            } else {
                bottom = (6 + 8 * (n - 1)) * g.row - 0.01;  // just above the baseline, right below raster row 6, 14, ...
                top = bottom - 0.05;
            }
            EXPECT_EQ(any_ink(*d.paper, g.text_x, top, 2.0, bottom), n != 4) << g.driver << " line " << n;
        }
    }
}

TEST(Tgview, TwoAcrossDrawsTwoLabelsSideBySide) {
    JobSpec s;
    s.across = 2;
    s.icon = random_icon(5);
    const Drawn d = draw(render_bytes("pclraster", s));
    for (int X = 1; X <= 50; ++X)
        for (int Y = 1; Y <= 50; ++Y) {
            const double y = (Y - 0.5) / 75;
            ASSERT_EQ(inked(*d.paper, (X - 0.5) / 75, y), s.icon.is_set(X, Y));
            ASSERT_EQ(inked(*d.paper, 312.0 / 75 + (X - 0.5) / 75, y), s.icon.is_set(X, Y));
        }
    EXPECT_TRUE(any_ink(*d.paper, 4.9, 0.0, 6.0, 0.1));  // the second column of text
}

TEST(Tgview, StylesAndColoursShow) {
    JobSpec s;
    s.with_icon = false;
    s.font = 6;  // past the colour table: black in profile b
    EXPECT_FALSE(green_text(*draw(render_bytes("escpb", s)).paper));
    s.font = 4;  // green
    EXPECT_TRUE(green_text(*draw(render_bytes("escpb", s)).paper));
}

TEST(Tgview, AnyBytesAreSafe) {
    const std::string nasty[] = {
        "\x1b",           "\x1bZ\xff\xff",         "\x1b*b99999999999W", "\x1bS99",        "\x1bS9999abc",
        "\x1b(s-5V\x1b(s99999H", "\x1b*t0R\x1b*b1W\xff", "\x1b&l0D\n\n\n", std::string(2000, '\n'),
        "\x1b*r",         "\x1b(",                 "\x1b*b5",            "\x1bT",          std::string("\x1b!\x00", 3),
    };
    for (const auto& s : nasty) {
        for (Dialect dialect : {Dialect::Escp, Dialect::Pcl, Dialect::Escs}) {
            const Drawn d = draw(s, ViewOptions{}, dialect, true);
            ASSERT_GE(d.paper->pages.size(), 1u);
            for (const Canvas& page : d.paper->pages) EXPECT_LE(page.height(), (50 + 1) * 240);
        }
    }
    // The corpus kept from fuzzing replays too.
    ViewOptions small;
    small.dpi = 60;
    small.page_inches = 4;
    small.max_pages = 3;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TG_FUZZ_CORPUS) + "/label_view")) {
        std::ifstream f(entry.path(), std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(f)), {});
        for (Dialect dialect : {Dialect::Escp, Dialect::Pcl, Dialect::Escs}) draw(data, small, dialect, data.size() % 2 == 1);
    }
}

// Ordinary text must not make a stream look like another dialect: the
// prologue decides.
TEST(Tgview, TheDialectComesFromHowTheStreamBegins) {
    JobSpec superscript;
    superscript.with_icon = false;
    superscript.font = 1;  // ESC S 0, then "123" reads like a count
    superscript.lines = {"123 High Street"};
    EXPECT_EQ(detect_dialect(render_bytes("escpc", superscript)), Dialect::Escp);
    JobSpec icon;
    icon.icon = ICON_TYPE{};
    // First columns that pack to ESC * b: column bits, top dot in bit 0.
    for (int Y = 1; Y <= 8; ++Y) {
        icon.icon(1, Y) = (0x1B >> (Y - 1)) & 1;
        icon.icon(2, Y) = (0x2A >> (Y - 1)) & 1;
        icon.icon(3, Y) = (0x62 >> (Y - 1)) & 1;
    }
    const std::string escs = render_bytes("escsgfx", icon);
    ASSERT_NE(escs.find("\x1b*b"), std::string::npos);
    EXPECT_EQ(detect_dialect(escs), Dialect::Escs);
    EXPECT_EQ(detect_dialect("hello \x1b*b1W\x80"), Dialect::Pcl);  // no prologue: found by search
}

TEST(Tgview, TextIsDrawnInTheLabelCharacterTable) {
    JobSpec s;
    s.with_icon = false;
    s.lines = {"\xdb\xdb\xdb\xdb"};  // full blocks in code page 437; a thin letter in Latin-1
    const Drawn d = draw(render_bytes("escpg", s));
    int inked_pixels = 0;
    for (double x = 0; x < 0.4; x += 1.0 / 240)
        for (double y = 0; y < 0.12; y += 1.0 / 240) inked_pixels += inked(*d.paper, x, y);
    EXPECT_GT(inked_pixels, 400);
}

TEST(Tgview, LongRunsArePages) {
    JobSpec s;
    s.copies = 40;  // 40 labels of 7 lines at 24/216 inch and one at 12/216: 33 1/3 inches
    ViewOptions o;
    o.dpi = 60;
    o.page_inches = 10;
    const Drawn d = draw(render_bytes("escpc", s), o);
    ASSERT_EQ(d.paper->pages.size(), 4u);
    for (std::size_t i = 0; i + 1 < d.paper->pages.size(); ++i) EXPECT_EQ(d.paper->pages[i].height(), (10 + 0.5) * 60);
    // Every label's first icon row is there: the icon is all black.
    for (int label = 0; label < 40; ++label) EXPECT_TRUE(inked(*d.paper, 0.05, label * (7 * 24.0 + 12) / 216 + 0.005)) << label;
}

// Paper positions past the last page cannot wrap around onto the pages.
TEST(Tgview, NothingShowsPastTheCut) {
    std::string wrap = "\x1b" "A\xff" + std::string(16843014, '\n') + "\x1bZ\x01\x00\xff";
    ViewOptions o;
    o.dpi = 72;
    o.page_inches = 20;
    o.max_pages = 2;
    const Drawn d = draw(wrap, o, Dialect::Escp);
    EXPECT_TRUE(d.cut);
    ASSERT_EQ(d.paper->pages.size(), 2u);
    for (const Canvas& page : d.paper->pages)
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) ASSERT_EQ(page.get(x, y).r, 255);
}

TEST(Tgview, WritesThePictureAndWarnsOncePerKind) {
    TempDir dir;
    JobSpec s;
    dir.write("label.prn", render_bytes("escsgfx", s) + "\x1bq\x1bq\x1bj");
    RunOptions o;
    o.cwd = dir.path();
    const auto r = run_program(bin("tgview"), {"label.prn"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "tgview: warning: unknown command ESC j ignored\ntgview: warning: unknown command ESC q ignored\n"
              "label.prn.png: escs stream drawn, 1 page\n");
    EXPECT_EQ(dir.read("label.prn.png").substr(1, 3), "PNG");
    o.stdin_data = render_bytes("pclcolor", s);
    const auto piped = run_program(bin("tgview"), {"-o", "colour.png", "--dpi", "100", "-"}, o);
    EXPECT_EQ(piped.err, "colour.png: pcl stream drawn, 1 page\n");
    const auto to_stdout = run_program(bin("tgview"), {"-o", "-", "--dpi", "100"}, o);
    EXPECT_EQ(to_stdout.out, dir.read("colour.png"));
    EXPECT_EQ(run_program(bin("tgview"), {"-d", "ps"}, o).exit_code, 2);
    EXPECT_EQ(run_program(bin("tgview"), {"missing.prn"}, o).exit_code, 1);
    // Text without any printer command is drawn, but not without saying so.
    o.stdin_data = "a letter\n";
    EXPECT_NE(run_program(bin("tgview"), {"-o", "text.png", "-"}, o).err.find("holds no command of any dialect"), std::string::npos);
    // Profile a's streams end in an ESC ! that the next job completes: said
    // once, as a note, not as a fault.
    o.stdin_data = render_bytes("escpa", s) + render_bytes("escpa", s);
    const auto two_jobs = run_program(bin("tgview"), {"-o", "a.png", "-"}, o);
    EXPECT_EQ(two_jobs.err.find("warning"), std::string::npos) << two_jobs.err;
    EXPECT_EQ(std::count(two_jobs.err.begin(), two_jobs.err.end(), '\n'), 2) << two_jobs.err;
    EXPECT_NE(two_jobs.err.find("tgview: note: the stream ends with ESC ! waiting for its setting"), std::string::npos) << two_jobs.err;
}

TEST(Tgview, PagesAreFilesOfTheirOwn) {
    TempDir dir;
    JobSpec s;
    s.copies = 30;
    dir.write("run.prn", render_bytes("pclraster", s));
    RunOptions o;
    o.cwd = dir.path();
    const auto r = run_program(bin("tgview"), {"--dpi", "30", "--page-length", "10", "-o", "run.png", "run.prn"}, o);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "run.png to run-3.png: pcl stream drawn, 3 pages\n");
    for (const char* page : {"run.png", "run-2.png", "run-3.png"}) EXPECT_EQ(dir.read(page).substr(1, 3), "PNG") << page;
    EXPECT_FALSE(dir.exists("run-4.png"));
}

TEST(Tgview, AnEndlessStreamStopsAtTheLimitWithThePagesSoFar) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_fd = ::open("/dev/zero", O_RDONLY);
    const auto zeros = run_program(bin("tgview"), {"--max-bytes", "5000000", "-o", "zero.png"}, o);
    ::close(o.stdin_fd);
    EXPECT_EQ(zeros.exit_code, 1);
    EXPECT_NE(zeros.err.find("--max-bytes"), std::string::npos) << zeros.err;
    EXPECT_TRUE(dir.exists("zero.png"));
    dir.write("feeds.prn", "\x1b" "A\xff" + std::string(1000, '\n'));
    const auto feeds = run_program(bin("tgview"), {"--dpi", "30", "--max-pages", "3", "feeds.prn"}, o);
    EXPECT_EQ(feeds.exit_code, 1);
    EXPECT_NE(feeds.err.find("--max-pages"), std::string::npos) << feeds.err;
    EXPECT_TRUE(dir.exists("feeds.prn-3.png"));
    EXPECT_FALSE(dir.exists("feeds.prn-4.png"));
}

TEST(Tgview, WithoutAFileOnATerminalItShowsHowToUseIt) {
    const auto run = run_on_terminal(bin("tgview"), {}, RunOptions{}, "");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_NE(run.result.err.find("give a FILE"), std::string::npos) << run.result.err;
}

// PCL text as printers draw it, in their Courier: of lines of capitals and
// digits 8/75 inch apart, none reaches into the rows of the next (each line
// drawn alone gives its rows; ink is darker than mid grey, as toner is), and
// the first line, which rises above the first raster row, is drawn whole.
TEST(Tgview, PclTextLinesStandApartAndTheFirstIsWhole) {
    const auto rows_of_line = [](int n) {
        JobSpec s;
        s.with_icon = false;
        s.lines = std::vector<std::string>(6, "");
        s.lines[std::size_t(n)] = "ABCDEFGHIJKLMNOP 0123456789";
        const Drawn d = draw(render_bytes("pclraster", s));
        std::pair<int, int> rows{1 << 20, -(1 << 20)};
        for (int row = -48; row < 300; ++row)
            for (double x = 0.5; x < 4.5; x += 1.0 / 240) {
                const Rgb c = d.paper->at(x, (row + 0.5) / 240);
                if (c.r < 128 || c.g < 128 || c.b < 128) rows = {std::min(rows.first, row), std::max(rows.second, row)};
            }
        return rows;
    };
    std::vector<std::pair<int, int>> lines;
    for (int n = 0; n < 6; ++n) lines.push_back(rows_of_line(n));
    for (int n = 0; n + 1 < 6; ++n) EXPECT_GT(lines[std::size_t(n) + 1].first, lines[std::size_t(n)].second) << "line " << n + 1;
    EXPECT_EQ(lines[0].second - lines[0].first, lines[1].second - lines[1].first);
    EXPECT_LT(lines[0].first, 0);  // above the first raster row, in the margin
}

namespace {

// What a driver prints, measured on the paper tgview draws from its stream.
struct DriverFacts {
    std::string line_end;
    double pitch = 0, width = 0, dots_per_inch = 0;
    std::string across;
};

DriverFacts measured(const DriverSpec& driver) {
    // Two copies of an icon of one dot in its top left corner: the dots
    // stand a label pitch apart.
    JobSpec dots;
    dots.copies = 2;
    dots.icon = icon_with({{1, 1}});
    dots.lines = std::vector<std::string>(6, "");
    const std::string two = render_bytes(std::string(driver.name), dots);
    const Drawn d = draw(two);
    std::vector<int> dot_rows;
    for (int row = 0; row < 240 * 5 && dot_rows.size() < 2; ++row) {
        bool ink = false;
        for (int col = 0; col < 24 && !ink; ++col) ink = inked(*d.paper, (col + 0.5) / 240, (row + 0.5) / 240);
        if (ink && (dot_rows.empty() || row - dot_rows.back() > 24)) dot_rows.push_back(row);
    }
    // A full icon's width gives the icon's dots per inch.
    JobSpec black;
    black.lines = std::vector<std::string>(6, "");
    const Drawn b = draw(render_bytes(std::string(driver.name), black));
    int left = 1 << 20, right = -1;
    for (int col = 0; col < 480; ++col)
        if (inked(*b.paper, (col + 0.5) / 240, 0.02)) {
            left = std::min(left, col);
            right = std::max(right, col);
        }
    // A full label: icon and six lines of 40 characters.
    JobSpec full;
    full.lines = std::vector<std::string>(6, std::string(40, 'W'));
    const Drawn f = draw(render_bytes(std::string(driver.name), full));
    DriverFacts facts;
    for (double x = 0; x < 9; x += 1.0 / 120)
        for (double y = 0; y < 1.2; y += 1.0 / 120)
            if (inked(*f.paper, x, y)) facts.width = x;
    facts.line_end = needs_automatic_line_feed(two) ? "CR (automatic line feed)" : "CR LF";
    facts.pitch = dot_rows.size() == 2 ? (dot_rows[1] - dot_rows[0]) / 240.0 : 0.0;
    facts.dots_per_inch = 50 * 240.0 / (right - left + 1);
    facts.across = prints_two_across(driver) ? "1 or 2" : "1";
    return facts;
}

std::string formatted(const char* format, const std::string& name, const DriverFacts& f) {
    char text[300];
    std::snprintf(text, sizeof text, format, name.c_str(), f.line_end.c_str(), f.pitch, f.width, f.dots_per_inch, f.across.c_str());
    return text;
}

}  // namespace

// The README's and manual page's table of drivers says what the drivers
// print: line ends, label pitch, label width, icon dots per inch and labels
// across, as measured on the drawn paper; a new or changed driver that the
// table does not follow fails here.
TEST(Tgview, TheTableOfDriversSaysWhatTheyPrint) {
    const std::string readme = read_whole_file(std::string(TG_SOURCE_DIR) + "/README.md", ErrorSite{0, 0});
    const std::string manual = read_whole_file(std::string(TG_SOURCE_DIR) + "/man/tagwell-drivers.1", ErrorSite{0, 0});
    for (const auto& driver : all_drivers()) {
        const DriverFacts f = measured(driver);
        const std::string name(driver.name);
        // The drivers' own table (which tgprint advertises) holds the same.
        EXPECT_NEAR(driver.label.pitch_inches, f.pitch, 0.006) << name;
        EXPECT_NEAR(driver.label.width_inches, f.width, 0.05) << name;
        EXPECT_NEAR(driver.label.icon_dots_per_inch, f.dots_per_inch, 0.5) << name;
        const std::string row = formatted("| `%s` | %s | %.2f | %.1f | %.0f | %s |", name, f);
        EXPECT_NE(readme.find(row), std::string::npos) << "README.md lacks the row\n" << row;
        const std::string line =
            formatted("%s: lines end in %s; label pitch %.2f in, label width %.1f in; %.0f icon dots per inch; %s across", name, f);
        EXPECT_NE(manual.find(line), std::string::npos) << "man/tagwell-drivers.1 lacks the line\n" << line;
    }
}

namespace {

// Two pages of one label each, a box of `w` × `h` inches on each, drawn by
// the driver's page graphics at its graphics resolution.
std::string two_boxed_pages(const DriverSpec& driver, double w, double h) {
    const auto graphics = make_page_graphics(driver);
    const int width = int(driver.label.width_inches * driver.label.graphics_x_dpi);
    const int height = int(driver.label.pitch_inches * driver.label.graphics_y_dpi + 0.5);
    const int left = driver.label.graphics_x_dpi / 2, top = driver.label.graphics_y_dpi / 4;
    const int right = left + int(w * driver.label.graphics_x_dpi), bottom = top + int(h * driver.label.graphics_y_dpi);
    for (int page = 0; page < 2; ++page) {
        graphics->start_page(width);
        for (int y = 0; y < height; ++y) {
            std::vector<unsigned char> row(std::size_t(width + 7) / 8, 0);
            for (int x = left; y >= top && y < bottom && x < right; ++x) row[std::size_t(x / 8)] |= 0x80 >> (x % 8);
            graphics->row(row.data());
        }
        graphics->end_page();
    }
    return graphics->bytes();
}

struct Box {
    double left = 1e9, top = 1e9, right = -1, bottom = -1;
};

// The inked boxes on the paper, top to bottom, one per label of `pitch`.
std::vector<Box> boxes(const MemoryPages& paper, double pitch) {
    std::vector<Box> found(2);
    const double step = 1.0 / 480;
    for (double y = 0; y < 2 * pitch + 0.5; y += step) {
        for (double x = 0; x < 5; x += step) {
            if (!inked(paper, x, y)) continue;
            Box& b = found[std::min<std::size_t>(1, std::size_t(y / (pitch + 0.1)))];
            b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + step), std::max(b.bottom, y + step)};
        }
    }
    return found;
}

}  // namespace

// Pages of dots in each driver's graphics command print where the dots stand:
// a box keeps its size in inches, and each page is one label further down.
TEST(Tgview, PageGraphicsPrintTheDotsAtTheirSize) {
    for (const auto& driver : all_drivers()) {
        SCOPED_TRACE(std::string(driver.name));
        const std::string stream = two_boxed_pages(driver, 1.0, 0.5);
        const Drawn d = draw(stream);
        EXPECT_TRUE(d.warnings.kinds.empty()) << *d.warnings.kinds.begin();
        const auto found = boxes(*d.paper, driver.label.pitch_inches);
        for (const Box& b : found) {
            EXPECT_NEAR(b.right - b.left, 1.0, 0.02);
            EXPECT_NEAR(b.bottom - b.top, 0.5, 0.02);
        }
        EXPECT_NEAR(found[1].top - found[0].top, driver.label.pitch_inches, 0.02);
        // White rows are paper feed: a page of white sends no dots.
        const auto blank = make_page_graphics(driver);
        blank->start_page(400);
        const std::vector<unsigned char> white(50, 0);
        for (int y = 0; y < 72; ++y) blank->row(white.data());
        blank->end_page();
        EXPECT_EQ(blank->bytes().find('\0'), std::string::npos);
    }
}
