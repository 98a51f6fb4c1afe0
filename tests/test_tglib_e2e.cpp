/*
 * Runs tglib end to end on libraries built in a temporary folder and checks what it writes: icons
 * against those of the 2TG program, PBM pixels against the source bits, the list report, a
 * contact-sheet PNG, and the handling of failures. Each library is 572-byte graphics from a seeded
 * generator. The same bytes are written three ways: as a .DAT file, inside larger .SHP records,
 * and behind a 10-byte .POG header. Each run goes through run_in with the folder as its working
 * directory, so names on the command line are relative to it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

using namespace tgtest;

namespace {

// Graphics that differ from each other in every part of the picture.
std::string graphics(int count, unsigned seed) {
    // Each graphic is 572 bytes, which the PBM test reads as 52 rows of 11 bytes, 88 pixels
    // across. Each byte is bits 16 to 23 of the next state of a linear congruential generator, so
    // one seed always gives the same library.
    std::string s(std::size_t(count) * 572, '\0');
    for (auto& c : s) c = char((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

// Each 572-byte graphic gets its own record of `record` bytes filled with 0x55, starting at byte
// picture_at. With 577 and 4, a record is 4 filler bytes, the graphic, then 1 filler byte.
std::string with_records(const std::string& pictures, std::size_t record, std::size_t picture_at) {
    std::string out;
    for (std::size_t i = 0; i < pictures.size(); i += 572) {
        std::string r(record, '\x55');
        r.replace(picture_at, 572, pictures, i, 572);
        out += r;
    }
    return out;
}

}  // namespace

// All three library files hold the same six graphics, so whichever file a mode reads, a
// whole-library export must give graphic n the same .ICN bytes as 2TG makes for it alone.
TEST(Tglib, ExportedIconsAreWhat2TGMakes) {
    TempDir dir;
    const std::string pictures = graphics(6, 11);
    dir.write("LIB.DAT", pictures);
    dir.write("LIB.SHP", with_records(pictures, 577, 4));
    dir.write("LIB.POG", std::string(10, 'h') + pictures);
    for (const std::string mode : {"PS", "pm", "NP"}) {
        for (const std::string method : {"L", "c", "R", "squeeze"}) {
            const std::string out = "icons-" + mode + method;
            // Each mode and method exports to its own folder, so a file left by an earlier pass
            // cannot satisfy a later comparison.
            ASSERT_EQ(run_in(dir, bin("tglib"), {"export", mode, "LIB", "--icn", method, "-o", out}).exit_code, 0);
            for (int n = 1; n <= 6; ++n) {
                // 2TG rewrites one.ICN on every pass, so it is compared right away.
                ASSERT_EQ(run_in(dir, bin("2TG"), {mode, "LIB", std::to_string(n), method, "one"}).exit_code, 0);
                EXPECT_EQ(dir.read(out + "/000" + std::to_string(n) + ".ICN"), dir.read("one.ICN")) << mode << method << n;
            }
        }
    }
}

TEST(Tglib, PbmFilesGiveBackThePixels) {
    TempDir dir;
    const std::string pictures = graphics(3, 5);
    dir.write("LIB.DAT", pictures);
    // --first 2 starts at the second graphic while files keep the graphic's number, so 0001.pbm
    // must be absent and 0002 and 0003 present.
    ASSERT_EQ(run_in(dir, bin("tglib"), {"export", "PS", "LIB", "--pbm", "--first", "2", "-o", "pbm"}).exit_code, 0);
    EXPECT_FALSE(dir.exists("pbm/0001.pbm"));
    for (int n = 2; n <= 3; ++n) {
        const auto plain = run_in(dir, "/usr/bin/pnmtoplainpnm", {"pbm/000" + std::to_string(n) + ".pbm"});
        ASSERT_EQ(plain.exit_code, 0) << plain.err;
        std::string want = "P1\n88 52\n";
        for (int r = 0; r < 52; ++r) {
            std::string row;
            // Pixel p of row r of graphic n is byte (n-1)*572 + r*11 + p/8, most significant bit
            // first, and a set bit is 1. For n 2, row 1, pixel 9: byte 572 + 11 + 1 = 584, mask
            // 128 >> 1 = 64.
            for (int p = 0; p < 88; ++p) row += (pictures[std::size_t((n - 1) * 572 + r * 11 + p / 8)] & (128 >> (p % 8))) ? '1' : '0';
            want += row + "\n";
        }
        std::string got = plain.out;  // netpbm folds long rows; compare the digits alone
        std::string digits_got, digits_want;
        // Only the 0 and 1 digits after the height line are kept; want.substr(9) skips its own
        // nine-character header.
        for (char c : got.substr(got.find("52\n") + 3)) if (c == '0' || c == '1') digits_got += c;
        for (char c : want.substr(9)) if (c == '0' || c == '1') digits_want += c;
        EXPECT_EQ(digits_got, digits_want) << n;
    }
}

TEST(Tglib, ListTellsFileCountAndPartialRecord) {
    TempDir dir;
    // "tail" adds four bytes that make no whole graphic. The .POG's 10-byte header counts as no
    // graphic. The mode is also taken as "ps".
    dir.write("A.DAT", graphics(3, 1) + "tail");
    dir.write("B.POG", std::string(10, 'h') + graphics(2, 2));
    EXPECT_EQ(run_in(dir, bin("tglib"), {"list", "ps", "A"}).out, "A.DAT: PS library\n3 whole graphics\n4 trailing bytes of a partial record\n");
    EXPECT_EQ(run_in(dir, bin("tglib"), {"list", "NP", "B"}).out, "B.POG: NP library (.POG: no .PNG could be opened)\n2 whole graphics\n");
}

TEST(Tglib, ContactSheetIsAPngOfTheGrid) {
    TempDir dir;
    dir.write("LIB.DAT", graphics(20, 3));
    const auto r = run_in(dir, bin("tglib"), {"sheet", "PS", "LIB", "--count", "10"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string png = dir.read("LIB.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
        return (unsigned(Byte(png[at])) << 24) | (unsigned(Byte(png[at + 1])) << 16) | (unsigned(Byte(png[at + 2])) << 8) | Byte(png[at + 3]);
    };
    // A PNG's width is the big-endian 32-bit value at byte 16, just after the signature and the
    // IHDR chunk's length and type: 14 + 8 × 192 = 1550.
    EXPECT_EQ(be32(16), 14u + 8u * (178u + 14u));  // eight cells across
    const auto pnm = run_in(dir, "/usr/bin/pngtopnm", {"LIB.png"});
    EXPECT_EQ(pnm.exit_code, 0);
}

// Each case must exit with its code, write exactly one line to standard error and name the given
// text. In the table, 2 goes with unusable arguments, such as "Ps" while "PS" and "ps" are taken,
// and 1 goes with files that cannot be read or written.
TEST(Tglib, FailuresAreOneClearLineAndLeaveNothingHalfWritten) {
    TempDir dir;
    dir.write("LIB.DAT", graphics(4, 9));
    dir.write("afile", "x");
    ::mkdir(dir.file("D.DAT").c_str(), 0755);
    dir.write("BIG.DAT", "");
    // truncate makes BIG.DAT 60000 whole graphics without writing them; a sheet of them all is
    // refused.
    ASSERT_EQ(::truncate(dir.file("BIG.DAT").c_str(), 60000L * 572), 0);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string names;
    } cases[] = {
        {{"list", "PS", "MISSING"}, 1, "MISSING.DAT"},
        {{"list", "Ps", "LIB"}, 2, "Ps"},
        {{"copy", "PS", "LIB"}, 2, "copy"},
        {{"export", "PS", "LIB"}, 2, "-o"},
        {{"export", "PS", "LIB", "-o", "afile"}, 1, "afile"},
        {{"export", "PS", "LIB", "-o", "no/such/dir"}, 1, "no/such/dir"},
        {{"export", "PS", "LIB", "--first", "5", "-o", "out"}, 2, "--first 5"},
        {{"export", "PS", "LIB", "--first", "2", "--count", "4", "-o", "out"}, 2, "--count 4"},
        {{"export", "PS", "LIB", "--icn", "X", "-o", "out"}, 2, "--icn"},
        {{"sheet", "PS", "LIB", "--count", "0"}, 2, "--count"},
        {{"sheet", "PS", "LIB", "-o", "no/such/dir/s.png"}, 1, "no/such/dir/s.png"},
        {{"list", "PS", "D"}, 1, "D.DAT"},
        {{"sheet", "PS", "D", "-o", "out"}, 1, "D.DAT"},
        {{"export", "PS", "D", "-o", "out"}, 1, "D.DAT"},
        {{"export", "PS", "LIB", "--first", "2", "--count", "9223372036854775807", "-o", "out"}, 2, "--count"},
        {{"sheet", "PS", "BIG", "-o", "out"}, 2, "--first and --count"},
    };
    for (const auto& c : cases) {
        const auto r = run_in(dir, bin("tglib"), c.args);
        EXPECT_EQ(r.exit_code, c.code) << c.names;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    }
    // No case may leave out or the default LIB.png behind, even the ones naming out as their
    // target.
    EXPECT_FALSE(dir.exists("out"));
    EXPECT_FALSE(dir.exists("LIB.png"));
}

TEST(Tglib, TakesTheLibraryFileByItsOwnNameAndDrawsToStandardOutput) {
    TempDir dir;
    dir.write("LIB.DAT", graphics(3, 2));
    dir.write("LIB.PNG", std::string(10, 'h') + graphics(1, 3));
    dir.write("LIB.POG", std::string(10, 'h') + graphics(2, 4));
    // A name ending in .DAT or .POG is used as given; the .POG's two graphics are counted, not the
    // single graphic of LIB.PNG beside it.
    EXPECT_EQ(run_in(dir, bin("tglib"), {"list", "PS", "LIB.DAT"}).out, "LIB.DAT: PS library\n3 whole graphics\n");
    EXPECT_EQ(run_in(dir, bin("tglib"), {"list", "NP", "LIB.POG"}).out, "LIB.POG: NP library\n2 whole graphics\n");
    // The sheet of LIB.DAT goes to LIB.DAT.png. With -o -, the same PNG goes to standard output
    // and the count of graphics to standard error.
    ASSERT_EQ(run_in(dir, bin("tglib"), {"sheet", "ps", "LIB.DAT"}).exit_code, 0);
    const auto r = run_in(dir, bin("tglib"), {"sheet", "PS", "LIB", "-o", "-"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, dir.read("LIB.DAT.png"));
    EXPECT_NE(r.err.find("3 graphics"), std::string::npos);
}
