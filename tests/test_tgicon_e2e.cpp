#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "fixtures.h"
#include "pictures/icon_picture.h"

using namespace tgtest;
using namespace tg;

namespace {

RunResult tgicon(const TempDir& dir, std::vector<std::string> args) { return run_in(dir, bin("tgicon"), args); }

// A PGM picture whose pixel (x, y) has grey level grey(x, y), 0 black to 255 white.
template <class Grey>
std::string pgm(int width, int height, Grey grey) {
    std::string s = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) s += char(grey(x, y));
    return s;
}

int black_pixels(const ICON_TYPE& icon) {
    int n = 0;
    for (auto b : icon.bytes) n += b != 0;
    return n;
}

ICON_TYPE icon_file(const TempDir& dir, const std::string& name) {
    ICON_TYPE icon;
    UNPACK_ICON(PACKED_ICON_TYPE::decode(dir.read(name)), icon);
    return icon;
}

// A grey PNG with an alpha channel: black everywhere, transparent on the left half.
std::string png_with_alpha() {
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes, [](png_structp p, png_bytep d, png_size_t n) { static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n); },
        nullptr);
    png_set_IHDR(png, info, 50, 50, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < 50; ++y) {
        png_byte row[100];
        for (int x = 0; x < 50; ++x) {
            row[2 * x] = 0;
            row[2 * x + 1] = x < 25 ? 0 : 255;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace

TEST(Tgicon, PicturesRoundTripThroughTheIcon) {
    TempDir dir;
    const ICON_TYPE icon = random_icon(41);
    dir.write("in.ICN", icon_as(icon, PictureKind::Icn));
    for (const std::string kind : {"pbm", "png", "txt"}) {
        SCOPED_TRACE(kind);
        ASSERT_EQ(tgicon(dir, {"in.ICN", "a." + kind}).exit_code, 0);
        ASSERT_EQ(tgicon(dir, {"a." + kind, "b.ICN"}).exit_code, 0);
        ASSERT_EQ(tgicon(dir, {"b.ICN", "c." + kind}).exit_code, 0);
        EXPECT_EQ(dir.read("b.ICN"), dir.read("in.ICN"));
        EXPECT_EQ(dir.read("c." + kind), dir.read("a." + kind));
    }
    // Pixel (x, y) of the picture is icon pixel (x + 1, y + 1): checked against netpbm's own reading.
    const auto plain = run_program("/usr/bin/pnmtoplainpnm", {dir.file("a.pbm")});
    std::string bits;
    for (char c : plain.out.substr(plain.out.find("50 50") + 6)) if (c == '0' || c == '1') bits += c;
    ASSERT_EQ(bits.size(), 2500u);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(bits[std::size_t(y * 50 + x)] == '1', icon.is_set(x + 1, y + 1));
    // --scale makes each pixel a block.
    ASSERT_EQ(tgicon(dir, {"--scale", "3", "in.ICN", "big.pbm"}).exit_code, 0);
    EXPECT_EQ(dir.read("big.pbm").substr(0, 11), "P4\n150 150\n");
}

TEST(Tgicon, ALargerPictureIsScaledToFitAndCentred) {
    TempDir dir;
    dir.write("wide.pgm", pgm(100, 60, [](int, int) { return 0; }));
    ASSERT_EQ(tgicon(dir, {"wide.pgm", "w.ICN"}).exit_code, 0);
    const ICON_TYPE icon = icon_file(dir, "w.ICN");
    for (int X = 1; X <= 50; ++X)
        for (int Y = 1; Y <= 50; ++Y) ASSERT_EQ(icon.is_set(X, Y), Y >= 11 && Y <= 40) << X << "," << Y;
    // Area averaging: a fine checkerboard is grey, not one of its colours.
    dir.write("checks.pgm", pgm(200, 200, [](int x, int y) { return (x + y) % 2 ? 255 : 0; }));
    ASSERT_EQ(tgicon(dir, {"--threshold", "45", "checks.pgm", "c.ICN"}).exit_code, 0);
    EXPECT_EQ(black_pixels(icon_file(dir, "c.ICN")), 0);
    // A smaller picture fills the icon, and says so, or keeps its pixel
    // size with --no-fit, centred.
    dir.write("small.pgm", pgm(10, 20, [](int, int) { return 0; }));
    const auto filled = tgicon(dir, {"small.pgm", "f.ICN"});
    ASSERT_EQ(filled.exit_code, 0);
    EXPECT_EQ(black_pixels(icon_file(dir, "f.ICN")), 25 * 50);
    EXPECT_EQ(filled.err, "tgicon: small.pgm: 10 x 20 pixels, enlarged to fill the icon (--no-fit keeps its pixel size)\n");
    ASSERT_EQ(tgicon(dir, {"--no-fit", "small.pgm", "s.ICN"}).exit_code, 0);
    EXPECT_EQ(black_pixels(icon_file(dir, "s.ICN")), 200);
    EXPECT_TRUE(icon_file(dir, "s.ICN").is_set(21, 16));
}

TEST(Tgicon, GreyBecomesBlackAndWhite) {
    TempDir dir;
    // Many tones are dithered unless a grey is named.
    dir.write("ramp.pgm", pgm(50, 50, [](int x, int) { return x * 255 / 49; }));
    const auto toned = tgicon(dir, {"ramp.pgm", "r.ICN"});
    ASSERT_EQ(toned.exit_code, 0);
    EXPECT_NE(toned.err.find("ramp.pgm: many tones, as a photograph has: dithered"), std::string::npos) << toned.err;
    EXPECT_NEAR(black_pixels(icon_file(dir, "r.ICN")), 1250, 60);
    ASSERT_EQ(tgicon(dir, {"--threshold", "50", "ramp.pgm", "t.ICN"}).exit_code, 0);
    const ICON_TYPE t = icon_file(dir, "t.ICN");
    for (int X = 1; X <= 50; ++X) EXPECT_EQ(t.is_set(X, 7), (X - 1) * 255 / 49 < 128) << X;
    ASSERT_EQ(tgicon(dir, {"--invert", "--threshold", "50", "ramp.pgm", "i.ICN"}).exit_code, 0);
    EXPECT_EQ(black_pixels(icon_file(dir, "i.ICN")), 2500 - black_pixels(t));
    for (const int level : {64, 128, 191}) {
        dir.write("flat.pgm", pgm(50, 50, [&](int, int) { return level; }));
        ASSERT_EQ(tgicon(dir, {"--dither", "flat.pgm", "d.ICN"}).exit_code, 0);
        const double black_share = black_pixels(icon_file(dir, "d.ICN")) / 2500.0;
        EXPECT_NEAR(black_share, 1 - level / 255.0, 0.03) << level;
    }
    // A light drawing on white keeps its shape: the grey that parts them is
    // taken from the picture; at a fixed half it vanishes, and tgicon says so.
    dir.write("light.pgm", pgm(50, 50, [](int x, int y) { return x >= 10 && x < 40 && y >= 10 && y < 40 ? 215 : 255; }));
    const auto light = tgicon(dir, {"light.pgm", "l.ICN"});
    ASSERT_EQ(light.exit_code, 0);
    EXPECT_EQ(black_pixels(icon_file(dir, "l.ICN")), 30 * 30);
    EXPECT_EQ(light.err, "");
    const auto faded = tgicon(dir, {"--threshold", "50", "light.pgm", "h.ICN"});
    EXPECT_EQ(black_pixels(icon_file(dir, "h.ICN")), 0);
    EXPECT_NE(faded.err.find("light.pgm: the icon came out almost white"), std::string::npos) << faded.err;
    dir.write("alpha.png", png_with_alpha());
    ASSERT_EQ(tgicon(dir, {"alpha.png", "a.ICN"}).exit_code, 0);
    const ICON_TYPE a = icon_file(dir, "a.ICN");
    EXPECT_FALSE(a.is_set(10, 10));  // transparent: white
    EXPECT_TRUE(a.is_set(40, 10));
}

TEST(Tgicon, TextDrawingsWithAnyLineEnds) {
    TempDir dir;
    std::string want;
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(int(end.size()));
        dir.write("d.txt", "#  #" + end + "  \xe2\x96\x88" + end + end + "x" + end);
        ASSERT_EQ(tgicon(dir, {"d.txt", "d.ICN"}).exit_code, 0);
        if (want.empty()) want = dir.read("d.ICN");
        EXPECT_EQ(dir.read("d.ICN"), want);
    }
    const ICON_TYPE icon = icon_file(dir, "d.ICN");  // 4 x 4, centred at column 24, row 24
    EXPECT_TRUE(icon.is_set(24, 24));
    EXPECT_TRUE(icon.is_set(27, 24));
    EXPECT_TRUE(icon.is_set(26, 25));  // one UTF-8 character, one pixel
    EXPECT_FALSE(icon.is_set(27, 25));
    EXPECT_TRUE(icon.is_set(24, 27));
    EXPECT_EQ(black_pixels(icon), 4);
}

TEST(Tgicon, BadInputIsOneLineAndWritesNothing) {
    TempDir dir;
    dir.write("keep.ICN", std::string(350, '\x01'));
    dir.write("binary", std::string("\x01\x02\x03\x00\xff", 5));
    dir.write("damaged.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    dir.write("damaged.pbm", "P4\n50 50\nxyz");
    dir.write("empty.pbm", "P1\n0 0\n");
    dir.write("empty.txt", "\n\n");
    dir.write("wide.txt", std::string(51, '*') + "\n");
    dir.write("huge.pgm", "P5\n20000 20000\n255\n");
    dir.write("short.ICN", std::string(349, '\0'));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string names;
    } cases[] = {
        {{"binary", "keep.ICN"}, 2, "binary: not a picture"},
        {{"damaged.png", "keep.ICN"}, 2, "damaged.png: damaged PNG"},
        {{"damaged.pbm", "keep.ICN"}, 2, "damaged.pbm: damaged netpbm"},
        {{"empty.pbm", "keep.ICN"}, 2, "empty.pbm"},
        {{"empty.txt", "keep.ICN"}, 2, "empty.txt: the drawing is empty"},
        {{"wide.txt", "keep.ICN"}, 2, "51 x 1"},
        {{"huge.pgm", "keep.ICN"}, 2, "20000 x 20000"},
        {{"short.ICN", "keep.ICN"}, 2, "349"},
        {{"missing.png", "keep.ICN"}, 1, "missing.png"},
        {{"keep.ICN", "out.gif"}, 2, "--to"},
        {{"--to", "gif", "keep.ICN", "-"}, 2, "--to"},
        {{"--threshold", "101", "keep.ICN", "x.ICN"}, 2, "--threshold"},
    };
    for (const auto& c : cases) {
        const auto r = tgicon(dir, c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.names;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_EQ(dir.read("keep.ICN"), std::string(350, '\x01'));
    }
    EXPECT_FALSE(dir.exists("out.gif"));
    EXPECT_FALSE(dir.exists("x.ICN"));
}

TEST(Tgicon, TgjobTakesPicturesToo) {
    TempDir dir;
    dir.write("logo.pgm", pgm(100, 60, [](int, int) { return 0; }));
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(run_program(bin("tgjob"), {"-i", "logo.pgm", "Ann"}, o).exit_code, 0);
    ASSERT_EQ(tgicon(dir, {"logo.pgm", "logo.ICN"}).exit_code, 0);
    ICON_TYPE want = icon_file(dir, "logo.ICN");
    EXPECT_EQ(dir.read("ICON.TMP"), want.encode());
    EXPECT_EQ(LABEL_TYPE::decode(dir.read("LABEL.TMP")).ICON.text(), "logo");
}

// The pictures a desktop has, through one decoder: JPEG, GIF with its
// transparency, SVG, XPM; each gives the shape it shows. A picture that is
// damaged, or markup given as a drawing, is refused.
TEST(Tgicon, PicturesInEveryDesktopFormat) {
    if (::access("/usr/bin/pnmtojpeg", X_OK) != 0) GTEST_SKIP() << "netpbm is not installed (scripts/setup.sh test installs it)";
    TempDir dir;
    // 100 x 100, a black rectangle of 60 x 40 in the middle: 30 x 20 dots of the icon.
    dir.write("box.pgm", pgm(100, 100, [](int x, int y) { return x >= 20 && x < 80 && y >= 30 && y < 70 ? 0 : 255; }));
    RunOptions o;
    o.cwd = dir.path();
    ASSERT_EQ(run_program("/bin/sh", {"-c", "pnmtojpeg box.pgm > box.jpg && "
                                            "pamtogif -transparent white box.pgm > box.gif 2>/dev/null"}, o).exit_code, 0);
    dir.write("box.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                         "<rect x=\"20\" y=\"30\" width=\"60\" height=\"40\" fill=\"#000\"/></svg>\n");
    dir.write("box.xpm", "/* XPM */\nstatic char *box[] = {\n\"4 2 2 1\",\n\"  c None\",\n\". c #000000\",\n\"... \",\n\" ...\"};\n");
    struct Case {
        std::string file;
        int black;
        std::vector<std::string> options;
    } cases[] = {{"box.jpg", 600, {}}, {"box.gif", 600, {}}, {"box.svg", 600, {}}, {"box.xpm", 6, {"--no-fit"}}, {"box.xpm", 6 * 50 * 25 / 8, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.file, "out.ICN"});
        const auto r = tgicon(dir, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NEAR(black_pixels(icon_file(dir, "out.ICN")), c.black, c.black / 20);
    }
    dir.write("cut.jpg", dir.read("box.jpg").substr(0, 20));
    dir.write("cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect");
    for (const auto& args : {std::vector<std::string>{"cut.jpg", "x.ICN"}, {"cut.svg", "x.ICN"}, {"--from", "text", "box.svg", "x.ICN"}}) {
        const auto r = tgicon(dir, args);
        EXPECT_EQ(r.exit_code, 2) << args[0] << r.err;
        EXPECT_FALSE(dir.exists("x.ICN"));
    }
}

namespace {

// A PPM picture whose pixel (x, y) has the colour rgb(x, y), 0xRRGGBB.
template <class Rgb>
std::string ppm(int width, int height, Rgb rgb) {
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned c = rgb(x, y);
            s += char(c >> 16), s += char(c >> 8 & 0xFF), s += char(c & 0xFF);
        }
    return s;
}

}  // namespace

// Pictures as they come: a small icon and a small SVG fill the icon, each
// coloured shape of a logo on white is ink (the yellow too), a photograph
// is dithered; each is said in one line.
TEST(Tgicon, PicturesAsTheyCome) {
    TempDir dir;
    // A 16 x 16 icon: a black square of 8 x 8 in its middle.
    dir.write("icon16.pgm", pgm(16, 16, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? 0 : 255; }));
    // A 16-pixel SVG: a square of half its side.
    dir.write("icon16.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                            "<rect x=\"4\" y=\"4\" width=\"8\" height=\"8\" fill=\"#000\"/></svg>\n");
    // A logo: a blue left half and a yellow right half on white.
    dir.write("logo.ppm", ppm(100, 50, [](int x, int y) {
                  if (y < 10 || y >= 40 || x < 10 || x >= 90) return 0xFFFFFFu;
                  return x < 50 ? 0x1030C0u : 0xFFE000u;
              }));
    // A photograph: tones that change across it in two directions, with grain.
    dir.write("photo.pgm", pgm(120, 90, [](int x, int y) { return (x * 2 + y + (x * 7919 + y * 104729) % 23) % 256; }));
    struct Case {
        std::string file, said;
        int black, slack;
    } cases[] = {
        {"icon16.pgm", "16 x 16 pixels, enlarged to fill the icon", 25 * 25, 60},
        {"icon16.svg", "an SVG has no pixel size: drawn to fill the icon", 25 * 25, 60},
        {"logo.ppm", "light colours kept: what differs from the background is ink", 80 * 30 / 4, 60},
        {"photo.pgm", "many tones, as a photograph has: dithered", 1250 * 9 / 12, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = tgicon(dir, {c.file, "out.ICN"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.err.find("tgicon: " + c.file + ": " + c.said), std::string::npos) << r.err;
        const ICON_TYPE icon = icon_file(dir, "out.ICN");
        EXPECT_NEAR(black_pixels(icon), c.black, c.slack);
    }
    // The logo's yellow half is ink as its blue half is.
    ASSERT_EQ(tgicon(dir, {"logo.ppm", "logo.ICN"}).exit_code, 0);
    const ICON_TYPE logo = icon_file(dir, "logo.ICN");
    EXPECT_TRUE(logo.is_set(15, 25));   // blue
    EXPECT_TRUE(logo.is_set(35, 25));   // yellow
    EXPECT_FALSE(logo.is_set(3, 25));   // white
    // A black drawing on white prints as before: its edges are few.
    dir.write("ring.pgm", pgm(50, 50, [](int x, int y) {
                  const int d = (x - 25) * (x - 25) + (y - 25) * (y - 25);
                  return d < 400 && d > 225 ? 0 : 255;
              }));
    const auto ring = tgicon(dir, {"ring.pgm", "ring.ICN"});
    EXPECT_EQ(ring.err, "");
}
