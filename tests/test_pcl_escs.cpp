/*
 * Tests the byte streams of the PCL raster drivers (pclraster, pclraster2), the PCL colour driver,
 * and the escsgfx counted-graphics driver. Size tests render one copy, subtract the prologue, and
 * compare the rest with a sum of the part sizes defined below. The other tests compare exact bytes
 * or search for known runs. The prologues are 10, 20 and 13 bytes long, which are the numbers
 * passed to copy_size.
 */
#include <gtest/gtest.h>

#include "drivers/label_geometry.h"
#include "fixtures.h"

using namespace tgtest;
using namespace tg::geometry;
using tg::ICON_SIZE;

namespace {

const std::string ESC = "\x1b";
// Six bytes plus four make 10, the prologue length that pclraster output starts with.
const std::string PCL_PROLOGUE = ESC + "*t75R" + ESC + "*rA";
const std::string COLOR_PROLOGUE = ESC + "*t90R" + ESC + "*rA" + ESC + "&v0S" + ESC + "&l9D";
const std::string ESCS_PROLOGUE = bytes({0x0f, 0x1b, 0x22, 0x1b, 0x4e}) + ESC + "]" + ESC + ">" + ESC + "T16";

// The icon's seed mixes copies and font, so each spec draws a different icon. The lines include an
// empty one and a 40-character one.
JobSpec with(int copies, int font = 0, int across = 1) {
    JobSpec s;
    s.copies = copies;
    s.font = Byte(font);
    s.across = across;
    s.icon = random_icon(unsigned(copies * 31 + font));
    s.lines = {"Jo", "A much longer second line of forty chars", "", "x", "4th", "sixth"};
    return s;
}

// The sizes of a copy's parts, from the label's geometry.
const std::size_t ROW = (ESC + "*b7W").size() + RASTER_ROW_BYTES;                                   // a raster row
// Two 7-byte halves and a 32-byte gap make the 46 in the command.
const std::size_t TWO_ROWS = (ESC + "*b46W").size() + 2 * RASTER_ROW_BYTES + TWO_ACROSS_GAP_BYTES;   // two across
const std::size_t EMPTY_ROW = (ESC + "*b0W").size();                                                   // no icon
const std::size_t RASTER_END = (ESC + "*rB").size();
// Font 0's style, including the three spaces that follow it.
const std::size_t PCL_STYLE_0 = (ESC + "(s12V" + ESC + "(s0B" + ESC + "(s10H   ").size();
const std::size_t PCL_INDENT = 4, COLOR_INDENT = 7, COLOR_COMMAND = (ESC + "&v0S").size();
// A stripe is the 5 header bytes, "ESC S0050", and then one byte for each of the 50 icon columns.
const std::size_t ESCS_STRIPE = ESCS_PROLOGUE.substr(0, 5).size() + (ESC + "S0050").size() + ICON_SIZE;
const std::size_t CRLF = 2;

// Bytes of one copy when the prologue is known.
std::size_t copy_size(const std::string& driver, const JobSpec& s, std::size_t prologue) {
    // Only the copy count changes, so the result is one copy's bytes after the prologue.
    JobSpec one = s;
    one.copies = 1;
    return render_bytes(driver, one).size() - prologue;
}

}  // namespace

TEST(PclRaster, CopySizesMatchTheLayout) {
    for (const std::string driver : {"pclraster", "pclraster2"}) {
        for (int font : {0, 4}) {
            JobSpec s = with(1, font);
            const int L = text_length(s);
            // One raster end, then two line ends.
            const std::size_t end = RASTER_END + 2 * CRLF;
            EXPECT_EQ(copy_size(driver, s, 10), ICON_SIZE * ROW + TEXT_LINES * (PCL_INDENT + PCL_STYLE_0) + end + L);
            s.across = 2;
            // In two-across output, the first label's line ends in a carriage return (+1). The
            // second label's line repeats the indent and style after SECOND_TEXT_COLUMN spaces.
            const std::size_t two_lines = (PCL_INDENT + PCL_STYLE_0 + 1) + (PCL_INDENT + SECOND_TEXT_COLUMN + PCL_STYLE_0);
            EXPECT_EQ(copy_size(driver, s, 10), ICON_SIZE * TWO_ROWS + TEXT_LINES * two_lines + end + 2 * L);
            s.across = 1;
            s.with_icon = false;
            // Without an icon, each row is an empty command and the text lines carry no indent.
            EXPECT_EQ(copy_size(driver, s, 10), ICON_SIZE * EMPTY_ROW + TEXT_LINES * PCL_STYLE_0 + end + L);
        }
    }
}

TEST(PclRaster, RowCommandsOfAnAllBlackRow) {
    JobSpec s;
    s.print_all = true;
    s.lines = {"", "", "", "", "", ""};
    s.font = 9;  // no style: only row commands, indents and the end
    const std::string one = render_bytes("pclraster", s);
    const std::string row1 = ESC + "*b7W" + bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc0});
    // Six rows, then a text indent after every 8 rows, with 4 rows last. That makes 6 + 40 + 4 =
    // 50 rows and 6 indents for the 6 text lines.
    EXPECT_EQ(one, PCL_PROLOGUE + repeat(row1, 6) + "    " + repeat(repeat(row1, 8) + "    ", 5) + repeat(row1, 4) +
                       ESC + "*rB\r\n\r\n");
    s.across = 2;
    const std::string two = render_bytes("pclraster", s);
    const std::string half = bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xc0});
    // Offset 10 skips the prologue. The 52 bytes are the 6-byte command and its 46 data bytes.
    EXPECT_EQ(two.substr(10, 52), ESC + "*b46W" + half + std::string(32, '\0') + half);
}

TEST(PclRaster, TwoAcrossTextGoesOutTwiceWithACarriageReturn) {
    JobSpec s;
    s.across = 2;
    s.font = 3;
    const std::string out = render_bytes("pclraster2", s);
    const std::string style = ESC + "(s12V" + ESC + "(s0B" + ESC + "(s5H";
    // Font 3's style uses 5H. The carriage return brings the head back so that the second label's
    // copy of the line can follow 42 spaces further on.
    const std::string pair = "    " + style + "Ann Example\r" + "    " + std::string(42, ' ') + style + "Ann Example";
    EXPECT_NE(out.find(pair), std::string::npos);
}

TEST(PclRaster, CopyLoopByLayout) {
    struct Case {
        int across, copies;
        std::vector<std::string> progress;
        int passes;
    } cases[] = {
        {1, 3, {"  1 of 3", "  2 of 3", "  3 of 3"}, 3},
        {2, 1, {"  1 of 1"}, 1},
        {2, 3, {"  1 of 3", "  3 of 3"}, 2},
        {2, 4, {"  1 of 4", "  3 of 4"}, 2},
        {0, 3, {}, 0},
        {3, 3, {}, 0},
        {1, 0, {}, 0},
        {1, -5, {}, 0},
    };
    for (const auto& c : cases) {
        JobSpec s = with(c.copies, 0, c.across);
        const auto r = render("pclraster", make_job(s));
        EXPECT_EQ(r.progress, c.progress) << c.across << " across, " << c.copies;
        // Each pass is one rendered copy of the same across setting.
        const std::size_t pass = c.passes ? copy_size("pclraster", s, 10) : 0;
        EXPECT_EQ(r.lpt1.size(), 10 + pass * std::size_t(c.passes)) << c.across << " across, " << c.copies;
        EXPECT_EQ(r.lpt1.substr(0, 10), PCL_PROLOGUE);
    }
    JobSpec s = with(5, 0, 2);
    // Only one pass runs here, so progress stops at "1 of 5".
    const auto stopped = render("pclraster", make_job(s), 1);
    EXPECT_EQ(stopped.progress, std::vector<std::string>{"  1 of 5"});
}

TEST(PclRaster, BlankRunsAndStyles) {
    JobSpec blank;
    blank.print_all = false;
    EXPECT_EQ(render_bytes("pclraster", blank), PCL_PROLOGUE + repeat(ESC + "*b0W", 50) + ESC + "*rB\r\n\r\n");
    JobSpec f4 = with(1, 4), f0 = with(1, 0);
    // The icons are made equal because with() seeds them from the font. After that, fonts 4 and 0
    // give identical bytes.
    f4.icon = f0.icon;
    EXPECT_EQ(render_bytes("pclraster", f4), render_bytes("pclraster", f0));
    JobSpec f7 = with(1, 7);
    f7.with_icon = false;
    // Font 7 without an icon puts the bare text between empty row commands, with no indent or
    // style.
    EXPECT_NE(render_bytes("pclraster", f7).find(ESC + "*b0W" + "Jo" + ESC + "*b0W"), std::string::npos);
}

TEST(PclColor, SizesColoursAndLayout) {
    for (int font = 0; font <= 3; ++font) {
        JobSpec s = with(1, font);
        EXPECT_EQ(copy_size("pclcolor", s, 20),
                  ICON_SIZE * ROW + TEXT_LINES * (COLOR_INDENT + COLOR_COMMAND) + RASTER_END + 4 * CRLF + text_length(s))
            << font;
    }
    // Fonts 0 to 3 choose these colour numbers in the "ESC &v…S" command.
    const std::string colours[] = {"0", "1", "2", "4"};
    for (int font = 0; font <= 3; ++font) {
        JobSpec s = with(1, font);
        EXPECT_NE(render_bytes("pclcolor", s).find("       " + ESC + "&v" + colours[font] + "S" + "Jo"), std::string::npos);
    }
    // Other fonts send no colour command, so each text line is one command shorter.
    for (int font : {4, 5, 200}) {
        JobSpec s = with(1, font);
        s.across = 2;  // not read by this driver
        const std::string out = render_bytes("pclcolor", s);
        EXPECT_EQ(out.size(), 20 + ICON_SIZE * ROW + TEXT_LINES * COLOR_INDENT + RASTER_END + 4 * CRLF + text_length(s));
        EXPECT_NE(out.find("       Jo"), std::string::npos);
    }
    JobSpec none = with(0);
    EXPECT_EQ(render_bytes("pclcolor", none), COLOR_PROLOGUE);
    JobSpec blank;
    blank.print_all = false;
    EXPECT_EQ(render_bytes("pclcolor", blank), COLOR_PROLOGUE + repeat(ESC + "*b0W", 50) + ESC + "*rB" + repeat("\r\n", 4));
}

TEST(PclColor, RowsArePackedAsInTheRasterDriver) {
    JobSpec s = with(1);
    s.print_all = true;
    s.lines = {"", "", "", "", "", ""};
    s.font = 9;
    std::string raster = render_bytes("pclraster", s).substr(10);
    std::string colour = render_bytes("pclcolor", s).substr(20);
    raster = raster.substr(0, raster.find(ESC + "*rB"));
    colour = colour.substr(0, colour.find(ESC + "*rB"));
    // Removing the indents leaves only the row commands and their bytes.
    for (std::size_t at; (at = raster.find("    ")) != std::string::npos;) raster.erase(at, 4);
    for (std::size_t at; (at = colour.find("       ")) != std::string::npos;) colour.erase(at, 7);
    EXPECT_EQ(raster, colour);
}

TEST(CountedGraphics, SizesAndStyles) {
    for (int font = 0; font <= 3; ++font) {
        JobSpec s = with(1, font);
        // Font 0 uses "ESC N" and fonts 1 to 3 use "ESC E". Either way the style is two bytes
        // long.
        const std::size_t style = font == 0 ? (ESC + "N").size() : (ESC + "E").size();
        // Six stripes each carry a text line, then a seventh stripe carries none and is followed
        // by two more line ends.
        EXPECT_EQ(copy_size("escsgfx", s, 13), TEXT_LINES * (ESCS_STRIPE + 1 + style + CRLF) + ESCS_STRIPE + CRLF + 2 * CRLF + text_length(s))
            << font;
    }
    JobSpec f4 = with(1, 4);
    // Font 4 adds a 0x0E byte after "ESC N"; font 6 leaves only the space.
    EXPECT_NE(render_bytes("escsgfx", f4).find(bytes({0x1b, 0x4e, 0x0e}) + "Jo\r\n"), std::string::npos);
    JobSpec f6 = with(1, 6);
    EXPECT_NE(render_bytes("escsgfx", f6).find(" Jo\r\n"), std::string::npos);
    EXPECT_EQ(render_bytes("escsgfx", with(0)), ESCS_PROLOGUE);
    EXPECT_EQ(render_bytes("escsgfx", with(-3)), ESCS_PROLOGUE);
}

TEST(CountedGraphics, StripeBytesTopRowLowestBit) {
    JobSpec s;
    // Pairs are column and row. Each column gives one byte, with the top row in bit 0: column 5
    // rows 2 and 4 give 0x0A, and column 3 rows 49 and 50 give 0x03 in the seventh stripe.
    s.icon = icon_with({{1, 1}, {2, 8}, {3, 49}, {3, 50}, {4, 50}, {5, 2}, {5, 4}});
    s.lines = {"", "", "", "", "", ""};
    const std::string out = render_bytes("escsgfx", s).substr(13);
    const std::string head = bytes({0x0f, 0x1b, 0x22, 0x1b, 0x4e}) + ESC + "S0050";
    std::string stripe1(50, '\0');
    stripe1[0] = 0x01;
    stripe1[1] = char(0x80);
    stripe1[4] = 0x0a;  // a line feed inside the counted block goes out unchanged
    std::string stripe7(50, '\0');
    stripe7[2] = 0x03;
    stripe7[3] = 0x02;
    const std::string blank = head + std::string(50, '\0') + " " + ESC + "N\r\n";
    EXPECT_EQ(out, head + stripe1 + " " + ESC + "N\r\n" + repeat(blank, 5) + head + stripe7 + "\r\n\r\n\r\n");
}

TEST(CountedGraphics, LabelWithoutIconAndBlankRuns) {
    JobSpec s;
    s.with_icon = false;
    s.font = 1;
    const std::string head = bytes({0x0f, 0x1b, 0x22, 0x1b, 0x4e}) + ESC + "S0000";
    const std::string out = render_bytes("escsgfx", s).substr(13);
    // The extra 2 + 11 + 2 bytes are "ESC E", "Ann Example" and CRLF.
    EXPECT_EQ(out.substr(0, head.size() + 2 + 11 + 2), head + ESC + "EAnn Example\r\n");
    EXPECT_EQ(out.substr(out.size() - 6), "\r\n\r\n\r\n");
    JobSpec blank;
    blank.print_all = false;
    EXPECT_EQ(render_bytes("escsgfx", blank), ESCS_PROLOGUE + repeat(head + "\r\n", 6) + "\r\n\r\n\r\n");
}

TEST(PclRaster, ControlBytesInsideARowGoOutUnchanged) {
    JobSpec s;
    // Row 1 packs to 0A 0D 1B 00 00 00 00.
    s.icon = icon_with({{5, 1}, {7, 1}, {13, 1}, {14, 1}, {16, 1}, {20, 1}, {21, 1}, {23, 1}, {24, 1}});
    const std::string out = render_bytes("pclraster", s);
    EXPECT_EQ(out.substr(10, 12), ESC + "*b7W" + bytes({0x0a, 0x0d, 0x1b, 0, 0, 0, 0}));
}

// The drivers' table says which drivers print two labels side by side; the
// renderers are what decides.
TEST(Drivers, TheTableSaysWhichPrintTwoAcross) {
    for (const auto& driver : tg::all_drivers()) {
        tg::Job two;
        // LABELS_ACROSS is set to 2 for every driver, so labels_per_pass shows the most each
        // renderer accepts.
        two.CNF.LABELS_ACROSS = 2;
        EXPECT_EQ(tg::make_renderer(driver, two)->labels_per_pass(), driver.most_across) << driver.name;
    }
}
