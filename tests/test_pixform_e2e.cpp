/*
 * Runs the pixform program in a temporary folder and checks its observable behaviour. It checks
 * the help text, how option letters are read, that each conversion and its reverse give back a
 * packed icon, and the messages and exit codes on failure. It also checks that failures leave
 * output files untouched, and how lines that end in LF alone are read. Packed inputs are 350 bytes
 * from a fixed-seed generator, so each run sees the same data.
 */
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace tgtest;

namespace {

const std::string HELP =
    "\n"
    "pixform version 1.0 - icon format utility\n"
    "\n"
    "Tagwell Icon Utility\n"
    "\n"
    "SYNTAX:    C>pixform [OPTION] <infile.ext> <outfile.ext>\n"
    "\n"
    "OPTIONS:   T - Convert a packed icon (350 byte) to a text icon\n"
    "           I - Convert a text icon to a packed icon (350 byte)\n"
    "           A - Convert a packed icon (350 byte) to an ASCII icon\n"
    "           B - Convert an ASCII icon BACK to a packed icon\n"
    "           U - Convert a packed icon (350 byte) to an UNpacked icon (2500 byte)\n"
    "           P - Convert an unpacked icon (2500 byte) to a PACKed icon (350 byte)\n"
    "\n"
    "EXAMPLES:  C>pixform t tg.icn tg.txt\n"
    "           C>pixform a tg.icn tg.asc\n"
    "           C>pixform b tg.asc tg.icn\n"
    "\n";

const std::string IO_ERROR = "I/O error - check filenames\n\n";

RunResult pixform(const TempDir& dir, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return run_program(bin("pixform"), args, o);
}

std::string packed_bytes(unsigned seed) {
    std::string s(350, '\0');
    // A linear congruential step for each byte. Each byte takes the state shifted right by 16, and
    // char() keeps its low 8 bits.
    for (auto& c : s) c = char((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

std::string band7_cleared(std::string p) {
    // The round-trip tests expect the last 50 bytes to keep only their two low bits.
    for (std::size_t i = 300; i < 350; ++i) p[i] = char(p[i] & 3);
    return p;
}

}  // namespace

TEST(Pixform, HelpForFewerThanThreeParameters) {
    TempDir dir;
    dir.write("in.icn", packed_bytes(1));
    // A parameter of one blank still counts as missing, so the help text is printed.
    for (const auto& args : {std::vector<std::string>{}, {"u"}, {"u", "in.icn"}, {"u", " ", "in.icn"}}) {
        const auto r = pixform(dir, args);
        EXPECT_EQ(r.out, HELP);
        EXPECT_EQ(r.exit_code, 0);
    }
    EXPECT_FALSE(dir.exists("out"));
}

TEST(Pixform, OptionLetters) {
    TempDir dir;
    dir.write("in.icn", packed_bytes(2));
    // Only the first letter is read, in either case. A fourth parameter is ignored.
    for (const std::string option : {"u", "U", "unpack", "Ux"}) {
        const auto r = pixform(dir, {option, "in.icn", "out." + option, "ignored"});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(dir.read("out." + option).size(), 2500u) << option;
    }
    // A leading "-" or "/" is not accepted. Such options, like an unknown letter, fail before any
    // output is written.
    for (const std::string option : {"-u", "/u", "x"}) {
        const auto r = pixform(dir, {option, "in.icn", "bad"});
        EXPECT_EQ(r.exit_code, 1) << option;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("T, I, A, B, U or P"), std::string::npos);
        EXPECT_FALSE(dir.exists("bad"));
    }
}

TEST(Pixform, EveryRoundTripReproducesThePackedIcon) {
    TempDir dir;
    const std::string original = packed_bytes(7);
    dir.write("in.icn", original);
    // These are the expected sizes of the unpacked, text and ASCII forms.
    for (const auto& [there, back, size] : {std::tuple{"u", "p", 2500}, {"t", "i", 2600}, {"a", "b", 1300}}) {
        ASSERT_EQ(pixform(dir, {there, "in.icn", "mid"}).exit_code, 0);
        EXPECT_EQ(dir.read("mid").size(), std::size_t(size));
        ASSERT_EQ(pixform(dir, {back, "mid", "out.icn"}).exit_code, 0);
        EXPECT_EQ(dir.read("out.icn"), band7_cleared(original)) << there;
    }
}

TEST(Pixform, UnpackedBytesAreZeroAndOne) {
    TempDir dir;
    std::string all(2500, '\0');
    // This covers every byte value. On the way back out, 0 stays 0 and every nonzero byte becomes
    // 1.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = char(i % 256);
    dir.write("in.raw", all);
    ASSERT_EQ(pixform(dir, {"P", "in.raw", "p.icn"}).exit_code, 0);
    ASSERT_EQ(pixform(dir, {"U", "p.icn", "u.raw"}).exit_code, 0);
    const std::string u = dir.read("u.raw");
    for (std::size_t i = 0; i < u.size(); ++i) ASSERT_EQ(u[i], all[i] ? 1 : 0) << i;
}

TEST(Pixform, FailedFilesLeaveOutputsAlone) {
    TempDir dir;
    dir.write("short.icn", std::string(349, 'x'));
    dir.write("long.icn", packed_bytes(4) + "tail");
    dir.write("existing", "keep me");
    struct Case {
        std::vector<std::string> args;
        std::string failing_file;  // named on standard error
    } failing[] = {
        {{"u", "short.icn", "new"}, "short.icn"},
        {{"t", "missing.icn", "existing"}, "missing.icn"},
        {{"b", "missing.asc", "existing"}, "missing.asc"},
        {{"u", "long.icn", "no-such-folder/out"}, "no-such-folder/out"},
        {{"u", "long.icn", "."}, "."},
    };
    for (const auto& c : failing) {
        const auto r = pixform(dir, c.args);
        EXPECT_EQ(r.out, IO_ERROR) << c.failing_file;
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("pixform: " + c.failing_file + ": "), std::string::npos) << r.err;
    }
    EXPECT_FALSE(dir.exists("new"));
    EXPECT_EQ(dir.read("existing"), "keep me");
    // A long input is accepted, and its first 350 bytes decide the icon.
    ASSERT_EQ(pixform(dir, {"u", "long.icn", "existing"}).exit_code, 0);
    ASSERT_EQ(pixform(dir, {"p", "existing", "again.icn"}).exit_code, 0);
    EXPECT_EQ(dir.read("again.icn"), band7_cleared(packed_bytes(4)));
}

// A drawing with Linux line ends reads as one line, as always, and says so.
TEST(Pixform, LinuxLineEndsReadAsOneLineWithAWarning) {
    TempDir dir;
    dir.write("lf.txt", "*\n*\n*\n");
    dir.write("crlf.txt", "*\r\n*\r\n");
    const auto lf = pixform(dir, {"I", "lf.txt", "lf.ICN"});
    EXPECT_EQ(lf.exit_code, 0);
    EXPECT_NE(lf.err.find("lf.txt: lines end in LF alone"), std::string::npos) << lf.err;
    tg::ICON_TYPE icon;
    tg::UNPACK_ICON(tg::PACKED_ICON_TYPE::decode(dir.read("lf.ICN")), icon);
    // With LF line ends, each of the six characters, including the LF bytes, lands in row 1 as a
    // black pixel.
    EXPECT_EQ(icon.bytes, icon_with({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}).bytes);  // "*\n*\n*\n" on row 1
    EXPECT_EQ(pixform(dir, {"I", "crlf.txt", "crlf.ICN"}).err, "");
}
