/*
 * Tests three steps of importing a graphic into an icon. convert_ICON_NUM parses a record number,
 * the READ_*_GRAPHIC readers take a 572-byte graphic from a library file, and GRAPH2ICON fits that
 * graphic into a 50×50 icon using one of the methods that fit_method returns. The graphic is 52
 * rows of 11 bytes, with 88 pixels in each row. The helpers build files whose bytes reveal their
 * offsets, build graphics with chosen pixels set, and turn a thrown DosError into its number.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "import/fitting.h"
#include "platform/dos_error.h"

using namespace tgtest;
using namespace tg;

namespace {

// A file whose byte at offset i is a function of i alone, so a graphic read
// from it tells where it was read.
std::string numbered_bytes(std::size_t size) {
    std::string s(size, '\0');
    // The i/251 term keeps offsets 256 apart from matching. For example, offset 0 holds 0, while
    // offset 256 holds (1792 + 1) & 0xFF = 1.
    for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

std::string graphic_bytes(const GRAPHIC_TYPE& g) { return {reinterpret_cast<const char*>(g.bytes.data()), g.bytes.size()}; }

GRAPHIC_TYPE graphic_with(std::initializer_list<std::pair<int, int>> row_pixel) {
    GRAPHIC_TYPE g;
    // Each row takes 11 bytes, and the leftmost pixel is the high bit. For example, row 50 pixel
    // 82 is byte 550 + 10 = 560 with mask 128 >> 2 = 0x20, as used in WorkedExamples.
    for (auto [row, p] : row_pixel) g.bytes[std::size_t(row * 11 + p / 8)] |= Byte(128 >> (p % 8));
    return g;
}

ICON_TYPE fit(const GRAPHIC_TYPE& g, char method) {
    ICON_TYPE icon;
    // The graphic is packed and then unpacked, so the tests can compare single pixels. fit_method
    // is dereferenced, so callers pass only letters that it knows.
    UNPACK_ICON(GRAPH2ICON(g, *fit_method(method)), icon);
    return icon;
}

// Returns 0 when the call completes. Exceptions other than DosError propagate out of this helper.
int error_number(auto&& call) {
    try {
        call();
    } catch (const DosError& e) {
        return e.number;
    }
    return 0;
}

}  // namespace

TEST(IconNumber, Conversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"6", 6},       {"+6", 6},       {"-6", -6},         {"$0A", 10},          {"$0a", 10},
                 {"-$10", -16},  {"6x", 0},       {"x6", 0},          {"", 0},              {"+", 0},
                 {"$", 0},       {"1.5", 0},      {"32767", 32767},   {"-32768", -32768},   {"0000000000110", 110},
                 {"99999999999", 0}, {"$FFFFFFFF", -1}, {"$123456789", 0}};
    // Values too big for a 32-bit read come back as 0 ("99999999999", "$123456789"). "$FFFFFFFF"
    // reads as -1.
    for (const auto& c : cases) EXPECT_EQ(convert_ICON_NUM(c.text), c.value) << c.text;
    // These values fit a 32-bit read but lie outside -32768..32767, so they raise RANGE_ERROR
    // instead of returning 0.
    for (const char* text : {"40000", "32768", "-32769", "$8000", "2147483647"}) {
        EXPECT_EQ(error_number([&] { convert_ICON_NUM(text); }), RANGE_ERROR) << text;
    }
}

// Record n of a PS library starts at (n-1)*572, so "6" starts at 2860. The .POG file is ignored
// because a .PNG exists.
TEST(Readers, TakeTheNamedBytes) {
    TempDir dir;
    const std::string ps = numbered_bytes(572 * 10);
    const std::string pm = numbered_bytes(577 * 120);
    const std::string np = numbered_bytes(10 + 572 * 5);
    dir.write("LIB.DAT", ps);
    dir.write("LIB.SHP", pm);
    dir.write("LIB.PNG", np);
    dir.write("LIB.POG", std::string(2000, 'x'));
    const std::string lib = dir.file("LIB");
    EXPECT_EQ(graphic_bytes(READ_PS_GRAPHIC(lib, "6")), ps.substr(2860, 572));
    EXPECT_EQ(graphic_bytes(READ_PS_GRAPHIC(lib, "$0A")), ps.substr(9 * 572, 572));
    // PM records are 577 bytes and the graphic starts 4 bytes in. For record 110 that is 109*577 +
    // 4 = 62897.
    EXPECT_EQ(graphic_bytes(READ_PM_GRAPHIC(lib, "110")), pm.substr(62897, 572));
    EXPECT_EQ(graphic_bytes(READ_NP_GRAPHIC(lib, "3")), np.substr(10 + 2 * 572, 572));
    EXPECT_EQ(graphic_bytes(READ_NP_GRAPHIC(lib, "9")), np.substr(10 + 4 * 572, 572));  // past the end: the last one
}

TEST(Readers, NpFallsBackToPogAndMixesAPartialRecord) {
    TempDir dir;
    const std::string np = numbered_bytes(10 + 572 * 2 + 100);
    dir.write("ONLY.POG", np);
    const std::string got = graphic_bytes(READ_NP_GRAPHIC(dir.file("ONLY"), "5"));
    // The read of record 5 takes the 100 bytes of the partial third record. The rest of the
    // graphic holds bytes 100..571 of the second record.
    EXPECT_EQ(got, np.substr(10 + 2 * 572, 100) + np.substr(10 + 572 + 100, 472));
    dir.write("TINY.PNG", "0123456789abc");
    // Past the 10-byte header only "abc" exists. The graphic then carries file bytes 3..9 and
    // zeros after them.
    EXPECT_EQ(graphic_bytes(READ_NP_GRAPHIC(dir.file("TINY"), "1")), "abc3456789" + std::string(562, '\0'));
}

TEST(Readers, Failures) {
    TempDir dir;
    dir.write("LIB.DAT", numbered_bytes(572 * 3 + 100));
    dir.write("LIB.SHP", numbered_bytes(577 * 2));
    dir.write("LIB.PNG", numbered_bytes(600));
    const std::string lib = dir.file("LIB");
    struct Case {
        GraphicReader read;
        std::string lib, number;
        int error;
    } cases[] = {
        {READ_PS_GRAPHIC, lib, "4", READ_PAST_END},         {READ_PS_GRAPHIC, lib, "0", READ_PAST_END},
        {READ_PS_GRAPHIC, lib, "-2", READ_PAST_END},        {READ_PS_GRAPHIC, lib, "40000", RANGE_ERROR},
        {READ_PM_GRAPHIC, lib, "3", READ_PAST_END},         {READ_NP_GRAPHIC, lib, "0", READ_PAST_END},
        {READ_PS_GRAPHIC, dir.file("NONE"), "40000", FILE_NOT_FOUND},
        {READ_NP_GRAPHIC, dir.file("NONE"), "1", FILE_NOT_FOUND},
        {READ_PM_GRAPHIC, dir.file("no/LIB"), "1", PATH_NOT_FOUND},
    };
    for (const auto& c : cases) EXPECT_EQ(error_number([&] { c.read(c.lib, c.number); }), c.error) << c.lib << " " << c.number;
    // Record 3 is the last whole PS record, so reading it must not throw.
    EXPECT_EQ(error_number([&] { READ_PS_GRAPHIC(lib, "3"); }), 0);
}

TEST(Fitting, SourcePixelsShownByEachMethod) {
    std::vector<int> squeeze = {3,  5,  6,  8,  10, 11, 13, 14, 16, 18, 19, 21, 22, 24, 26, 27, 29,
                                30, 32, 34, 35, 37, 38, 40, 42, 43, 45, 46, 48, 50, 51, 53, 54, 56,
                                58, 59, 61, 62, 64, 66, 67, 69, 70, 72, 74, 75, 77, 78, 80, 82};
    struct Case {
        char method;
        int first;  // source pixel of column 1 for L, C, R
    } cases[] = {{'L', 0}, {'C', 18}, {'R', 38}, {'S', -1}};
    for (const auto& c : cases) {
        for (int X = 1; X <= 50; ++X) {
            // L, C and R show a run of 50 neighbouring source pixels starting at `first`: 0..49,
            // 18..67 and 38..87. S picks the 50 pixels in squeeze.
            const int p = c.first >= 0 ? c.first + X - 1 : squeeze[std::size_t(X - 1)];
            // Spreads the test over many rows. Column 1 lands on row 8 and column 50 on row 1.
            const int Y = 1 + (X * 7) % 50;
            ICON_TYPE want;
            want(X, Y) = 1;
            ASSERT_EQ(fit(graphic_with({{Y, p}}), c.method).bytes, want.bytes) << c.method << " column " << X;
        }
    }
}

TEST(Fitting, LostPixels) {
    std::vector<int> lost_by_squeeze = {0, 1, 2, 4, 7, 9, 12, 15, 81, 83, 84, 85, 86, 87};
    for (int p : lost_by_squeeze) EXPECT_EQ(fit(graphic_with({{20, p}}), 'S').bytes, ICON_TYPE{}.bytes) << p;
    for (char m : {'L', 'C', 'R', 'S'}) {
        GRAPHIC_TYPE rows_0_and_51;
        // Bytes 0..10 are row 0 and bytes 561..571 are row 51. No method shows either row.
        for (std::size_t i = 0; i < 11; ++i) rows_0_and_51.bytes[i] = rows_0_and_51.bytes[561 + i] = 0xFF;
        EXPECT_EQ(fit(rows_0_and_51, m).bytes, ICON_TYPE{}.bytes) << m;
        EXPECT_EQ(GRAPH2ICON(GRAPHIC_TYPE{}, *fit_method(m)).bytes, PACKED_ICON_TYPE{}.bytes) << m;
    }
    // Each run shows only its 50 pixels. For C these are 18..67, so pixels 17 and 68 fall just
    // outside.
    for (int p : {0, 17, 68, 87}) EXPECT_EQ(fit(graphic_with({{5, p}}), 'C').bytes, ICON_TYPE{}.bytes) << p;
    for (int p : {0, 37}) EXPECT_EQ(fit(graphic_with({{5, p}}), 'R').bytes, ICON_TYPE{}.bytes) << p;
    for (int p : {50, 87}) EXPECT_EQ(fit(graphic_with({{5, p}}), 'L').bytes, ICON_TYPE{}.bytes) << p;
}

TEST(Fitting, WorkedExamples) {
    // L: source row 1 pixel 0 is bit 0 of packed byte 0.
    EXPECT_EQ(GRAPH2ICON(graphic_with({{1, 0}}), *fit_method('L')).bytes[0], 1);
    // S: source row 50 pixel 82 (bit 5 of graphic byte 560) is bit 1 of packed byte 349.
    GRAPHIC_TYPE g;
    g.bytes[560] = 0x20;
    EXPECT_EQ(GRAPH2ICON(g, *fit_method('S')).bytes[349], 2);
    // squeeze[1] is 5 and squeeze[3] is 8, so these pixels land in columns 2 and 4. Pixel 7 is not
    // in squeeze, so column 4 stays clear.
    EXPECT_TRUE(fit(graphic_with({{9, 5}}), 'S').is_set(2, 9));
    EXPECT_TRUE(fit(graphic_with({{9, 8}}), 'S').is_set(4, 9));
    EXPECT_FALSE(fit(graphic_with({{9, 7}}), 'S').is_set(4, 9));
    EXPECT_EQ(fit_method('X'), nullptr);
}
