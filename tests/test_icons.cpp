/*
 * Tests the icon's conversions between its 50-by-50 pixel form (one byte per pixel), a 350-byte
 * packed form, and two text forms. The worked cases show the packed layout: the byte is 50 ×
 * ((X-1)/8) + (Y-1) and the bit is (X-1) % 8, so the seventh band (bytes 300 to 349) holds only
 * columns 49 and 50 in its low two bits. The text form uses one character per pixel and line, and
 * the ASCII form packs two rows into each block character. Round trips are compared against packed
 * data with band 7's unused bits cleared, and a file reader must agree with reading the whole text
 * at once.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "iconutil/icon_text.h"

using namespace tgtest;
using namespace tg;

namespace {
PACKED_ICON_TYPE packed(const ICON_TYPE& icon) {
    PACKED_ICON_TYPE p;
    PACK_ICON(icon, p);
    return p;
}
ICON_TYPE unpacked(const PACKED_ICON_TYPE& p) {
    ICON_TYPE icon;
    // Filling with 7 first means any byte UNPACK_ICON leaves alone shows up as a difference.
    icon.bytes.fill(7);  // every byte must be written
    UNPACK_ICON(p, icon);
    return icon;
}
PACKED_ICON_TYPE random_packed(unsigned seed) {
    PACKED_ICON_TYPE p;
    // This is a linear congruential step that keeps the upper bits, so each seed always gives the
    // same bytes.
    for (auto& b : p.bytes) b = Byte((seed = seed * 1103515245u + 12345u) >> 16);
    return p;
}
PACKED_ICON_TYPE band7_cleared(PACKED_ICON_TYPE p) {
    // In band 7 only bits 0 and 1 (columns 49 and 50) hold pixels, so packing cannot bring back
    // the other six bits.
    for (std::size_t i = 300; i < 350; ++i) p.bytes[i] &= 3;
    return p;
}
// In the ASCII form, 219 stands for both rows set, 223 for the top row only and 220 for the bottom
// row only.
const char X219 = char(219), X223 = char(223), X220 = char(220);
}  // namespace

TEST(IconPacking, WorkedExamples) {
    struct Case {
        std::vector<std::pair<int, int>> pixels;
        std::size_t offset;
        int value;
    } cases[] = {{{{1, 1}}, 0, 1}, {{{8, 2}}, 1, 128}, {{{9, 1}}, 50, 1}, {{{50, 50}}, 349, 2}, {{{49, 3}}, 302, 1}};
    for (const auto& c : cases) {
        ICON_TYPE icon;
        for (auto [X, Y] : c.pixels) icon(X, Y) = 1;
        PACKED_ICON_TYPE want;
        want.bytes[c.offset] = Byte(c.value);
        EXPECT_EQ(packed(icon).bytes, want.bytes) << c.offset;
        EXPECT_EQ(unpacked(want).bytes, icon.bytes) << c.offset;
    }
    PACKED_ICON_TYPE full = packed(all_black_icon());
    // In an all-black icon, bands 1 to 6 are full bytes and band 7 has only its two low bits set.
    for (std::size_t i = 0; i < 350; ++i) ASSERT_EQ(full.bytes[i], i < 300 ? 255 : 3) << i;
    EXPECT_EQ(packed(ICON_TYPE{}).bytes, PACKED_ICON_TYPE{}.bytes);
}

TEST(IconPacking, AnyNonZeroByteIsSetAndRoundTripsKeepThePixels) {
    for (unsigned seed = 1; seed < 20; ++seed) {
        const ICON_TYPE icon = random_icon(seed);
        ICON_TYPE ones;
        // Any non-zero pixel byte packs as set and unpacks as 1.
        for (std::size_t i = 0; i < icon.bytes.size(); ++i) ones.bytes[i] = icon.bytes[i] != 0;
        EXPECT_EQ(unpacked(packed(icon)).bytes, ones.bytes);
        const PACKED_ICON_TYPE p = random_packed(seed);
        EXPECT_EQ(packed(unpacked(p)).bytes, band7_cleared(p).bytes);
    }
    PACKED_ICON_TYPE high;
    // Byte 300 is row 1 of band 7. The value 252 leaves bits 0 and 1 clear, so row 1 gets no
    // pixel. Byte 301, row 2, sets both columns.
    high.bytes[300] = 252;
    high.bytes[301] = 255;
    const ICON_TYPE u = unpacked(high);
    EXPECT_FALSE(u.is_set(49, 1) || u.is_set(50, 1));
    EXPECT_TRUE(u.is_set(49, 2) && u.is_set(50, 2));
    EXPECT_EQ(packed(u).bytes[300], 0);
    EXPECT_EQ(packed(u).bytes[301], 3);
}

TEST(TextIcon, WritesFiftyLinesOfFifty) {
    EXPECT_EQ(icon_to_text(ICON_TYPE{}), repeat(std::string(50, ' ') + "\r\n", 50));
    EXPECT_EQ(icon_to_text(all_black_icon()), repeat(std::string(50, '*') + "\r\n", 50));
    // Each line is 52 characters with its CR LF, which the substr offsets use.
    const std::string t = icon_to_text(icon_with({{1, 1}, {50, 2}}));
    EXPECT_EQ(t.substr(0, 52), "*" + std::string(49, ' ') + "\r\n");
    EXPECT_EQ(t.substr(52, 52), std::string(49, ' ') + "*\r\n");
}

TEST(TextIcon, ReadingRules) {
    const std::string row(50, '#');
    struct Case {
        std::string what;
        std::string text;
        std::vector<std::pair<int, int>> set;  // rows: first row, count of full rows
        std::vector<std::pair<int, int>> pixels;
        // The cases show the rules. Ctrl-Z ends the text, CR alone ends a line and lines past 50
        // or characters past 50 are dropped. Any character other than a space sets its pixel, bare
        // LF included.
        int first_row_chars;  // characters of a line without end: columns 1 to this of row 1
    } cases[] = {
        {"empty file", "", {}, {}, 0},
        {"Ctrl-Z first", "\x1a" + row, {}, {}, 0},
        {"10 lines", repeat(row + "\r\n", 10), {{1, 10}}, {}, 0},
        {"60 lines", repeat(row + "\r\n", 60), {{1, 50}}, {}, 0},
        {"last line without CR", row + "\r\n" + row, {{1, 2}}, {}, 0},
        {"CR without LF", row + "\r" + row + "\r", {{1, 2}}, {}, 0},
        {"70 chars use 50", std::string(70, 'x') + "\r\n", {{1, 1}}, {}, 0},
        {"30 chars", std::string(30, 'x'), {}, {}, 30},
        {"bare LF is a character", "\n\n\n", {}, {{1, 1}, {2, 1}, {3, 1}}, 0},
        {"tab and dot are set", " \t.", {}, {{2, 1}, {3, 1}}, 0},
        {"Ctrl-Z inside line 5", repeat(row + "\r\n", 4) + "ab\x1a" + "cd\r\n" + row, {{1, 4}}, {{1, 5}, {2, 5}}, 0},
        {"300-char line is cut, next line stays", std::string(300, 'x') + "\r\n" + " y", {{1, 1}}, {{2, 2}}, 0},
    };
    for (const auto& c : cases) {
        ICON_TYPE want;
        for (auto [first, count] : c.set)
            for (int Y = first; Y < first + count; ++Y)
                for (int X = 1; X <= 50; ++X) want(X, Y) = 1;
        for (auto [X, Y] : c.pixels) want(X, Y) = 1;
        for (int X = 1; X <= c.first_row_chars; ++X) want(X, 1) = 1;
        EXPECT_EQ(text_to_icon(c.text).bytes, want.bytes) << c.what;
    }
}

TEST(AsciiIcon, WritesBlockCharacters) {
    // The ASCII form has 25 lines, each covering two rows.
    EXPECT_EQ(icon_to_ascii(ICON_TYPE{}), repeat(std::string(50, ' ') + "\r\n", 25));
    EXPECT_EQ(icon_to_ascii(all_black_icon()), repeat(std::string(50, X219) + "\r\n", 25));
    EXPECT_EQ(icon_to_ascii(icon_with({{1, 1}}))[0], X223);
    EXPECT_EQ(icon_to_ascii(icon_with({{1, 2}}))[0], X220);
    EXPECT_EQ(icon_to_ascii(icon_with({{50, 50}})).substr(24 * 52 + 49, 3), std::string(1, X220) + "\r\n");
}

TEST(AsciiIcon, ReadingRules) {
    const std::string full(50, X219);
    struct Case {
        std::string what;
        std::string text;
        int full_rows;  // rows 1..full_rows set in every column
        // Ten full lines set 20 rows, and 30 lines are cut at row 50. Only the three block
        // characters set pixels. 'A', a tab and 178 read as clear.
        std::vector<std::pair<int, int>> pixels;
        int first_line_chars;  // block characters of a line without end: columns 1 to this, rows 1 and 2
    } cases[] = {
        {"empty", "", 0, {}, 0},
        {"Ctrl-Z first", "\x1a" + full, 0, {}, 0},
        {"10 lines", repeat(full + "\r\n", 10), 20, {}, 0},
        {"30 lines", repeat(full + "\r\n", 30), 50, {}, 0},
        {"20 chars", std::string(20, X219), 0, {}, 20},
        {"halves and others", std::string{X223, X220, 'A', '\t', char(178), ' ', X219}, 0, {{1, 1}, {2, 2}, {7, 1}, {7, 2}}, 0},
    };
    for (const auto& c : cases) {
        ICON_TYPE want;
        for (int Y = 1; Y <= c.full_rows; ++Y)
            for (int X = 1; X <= 50; ++X) want(X, Y) = 1;
        for (auto [X, Y] : c.pixels) want(X, Y) = 1;
        for (int X = 1; X <= c.first_line_chars; ++X) want(X, 1) = want(X, 2) = 1;
        EXPECT_EQ(ascii_to_icon(c.text).bytes, want.bytes) << c.what;
    }
}

TEST(IconForms, RoundTripsKeepEveryPixel) {
    for (unsigned seed = 3; seed < 13; ++seed) {
        const PACKED_ICON_TYPE p = random_packed(seed);
        // Both text forms must rebuild the packed bytes, less band 7's unused bits.
        EXPECT_EQ(packed(text_to_icon(icon_to_text(unpacked(p)))).bytes, band7_cleared(p).bytes);
        EXPECT_EQ(packed(ascii_to_icon(icon_to_ascii(unpacked(p)))).bytes, band7_cleared(p).bytes);
    }
}

// The file reader keeps only what the icon can use; around line ends it must
// read exactly as the whole text does.
TEST(IconForms, FileReadingKeepsEveryLineEnd) {
    TempDir dir;
    struct Case {
        std::string what, text;
        std::vector<std::string> rows;  // the text icon's first rows, as characters
    } cases[] = {
        {"CR LF LF", "*\r\n\n *\r\n", {"*", "\n *"}},
        {"LF CR", "*\n\r *", {"*\n", " *"}},
        {"CR CR LF", "*\r\r\n *", {"*", "", " *"}},
        {"LF at a line's start", "*\r\n\n\r\n*", {"*", "\n", "*"}},
        {"CR at the end of the file", "**\r", {"**"}},
        {"CR LF across the read buffer", std::string(4095, ' ') + "\r\n\n*", {std::string(50, ' '), "\n*"}},
        {"Ctrl-Z after CR", "*\r\x1a\n*", {"*"}},
    };
    for (const auto& c : cases) {
        dir.write("t.txt", c.text);
        ReadOnlyFile file(dir.file("t.txt"), ErrorSite{0, 0});
        // read_icon_text is given a limit of ICON_SIZE for the text form, and half of it below for
        // the ASCII form.
        const ICON_TYPE from_file = text_to_icon(read_icon_text(file, ICON_SIZE).text);
        ICON_TYPE want;
        for (std::size_t y = 0; y < c.rows.size(); ++y)
            for (std::size_t x = 0; x < c.rows[y].size() && x < 50; ++x) want(int(x) + 1, int(y) + 1) = c.rows[y][x] != ' ';
        EXPECT_EQ(from_file.bytes, want.bytes) << c.what;
        EXPECT_EQ(from_file.bytes, text_to_icon(c.text).bytes) << c.what;

        ReadOnlyFile again(dir.file("t.txt"), ErrorSite{0, 0});
        // The same file, reopened, must also read as the whole text does in the ASCII form.
        EXPECT_EQ(ascii_to_icon(read_icon_text(again, ICON_SIZE / 2).text).bytes, ascii_to_icon(c.text).bytes) << c.what;
    }
}
