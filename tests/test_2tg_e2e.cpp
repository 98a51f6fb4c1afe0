/*
 * End-to-end tests of the 2TG program, each run through run_program inside a fresh TempDir that
 * holds generated library files. Help output is checked whole, both straight through and paused on
 * a terminal. Imports are checked byte for byte against GRAPH2ICON's encoding of the record the
 * arguments select. Failures are checked against an error code with no icon written, and unknown
 * modes or methods against a one-line message.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <regex>

#include "fixtures.h"
#include "import/fitting.h"

using namespace tgtest;
using namespace tg;

namespace {

// The three help pages exactly as printed: off a terminal they follow each other directly, while
// on a terminal a pause line separates them.
const std::string PAGE1 =
    "\n"
    "2TG v2.10 - graphic library import for Tagwell labels\n"
    "This program converts THE PRINT SHOP and PRINTMASTER icons to Tagwell (tm)\n"
    "\n"
    "SYNTAX:   C>2TG [MODE] [GRAPHLIB] [ICON#] [METHOD] [ICONNAME]\n"
    "\n"
    "EXAMPLE1: C>2TG PS ICONS 6 S GRAD       (typed on DOS command line)\n"
    "In this example, 2TG converts the sixth icon in the PRINT SHOP file ICONS.DAT\n"
    "to a Tagwell icon (GRAD.ICN) using the \"SQUEEZE\" method of conversion.\n"
    "\n"
    "EXAMPLE2: C>2TG PM SLIB 110 L CAKE\n"
    "In this example, 2TG converts the 110th icon in the PRINTMASTER file SLIB.SHP\n"
    "to a Tagwell icon (CAKE.ICN) using the \"LEFT JUSTIFIED\" conversion method.\n"
    "\n"
    "THE PRINT SHOP & PRINTMASTER are trademarks of their respective companies\n"
    "\n"
    "MODE:        PS or PM, where PS=THE PRINT SHOP and PM=PRINTMASTER\n"
    "\n";
const std::string PAGE2 =
    "GRAPHLIB:    This parameter should be the name of the icon library file.\n"
    "             In THE PRINT SHOP, these are files that end with \".NAM\" and\n"
    "             \".DAT\".  The default is ICONS.  For PRINTMASTER, these are\n"
    "             files that have \".SDR\" and \".SHP\" as extensions.  Defaults\n"
    "             being SLIB and ULIB.  Paths may also be specied as part of the\n"
    "             name.\n"
    "\n"
    "ICON#:       Icons within PRINTSHOP or PRINTMASTER files are stored\n"
    "             sequencially.  This number tells 2TG which icon in the library\n"
    "             to extract.\n"
    "\n"
    "METHOD:      L-LEFT JUSTIFIED  (right side truncated)\n"
    "             C-CENTERED        (both sides truncated)\n"
    "             R-RIGHT JUSTIFIED (left side truncated)\n"
    "             S-SQUEEZE TO FIT  (some pixels lost)\n"
    "\n"
    "The METHOD options are provided due to the fact that Tagwell icons\n"
    "are not as large (horizontally for the most part) as either THE PRINT SHOP\n"
    "or PRINTMASTER icons.\n"
    "\n";
const std::string PAGE3 =
    "Options L, C, and R all keep the icon information intact; however, some\n"
    "portion of the original icon will be truncated.  With option S, on the other\n"
    "hand, the entire label will be imported.  Unfortunately, though, some\n"
    "individual pixels will be lost in the \"SQUEEZING\" process and the new\n"
    "icon may require some touch up.\n"
    "\n"
    "ICONNAME:    Enter the name of the resulting Tagwell icon as the last\n"
    "             parameter.  NOTE:  do NOT use an extension.\n"
    "\n"
    "Finally, pathnames should work for both the GRAPHLIB and ICONNAME parameters.\n"
    "\n"
    "Tagwell (tm) is the label design program these companion programs serve.\n";

// The working folder is the TempDir, so relative library and icon names resolve inside it; the
// input is an empty pipe.
RunResult tg2(const TempDir& dir, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return run_program(bin("2TG"), args, o);
}

// Byte i is (i * 13 + i / 577) & 0xFF, so records at different offsets differ and a wrong offset
// shows: byte 0 is 0, and byte 577 is (7501 + 1) & 0xFF = 78.
std::string library(int graphics, std::size_t record = 572) {
    std::string s(record * std::size_t(graphics), '\0');
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = char((i * 13 + i / 577) & 0xFF);
    return s;
}

// Exactly 572 bytes are copied from `at`; fit_method's result is dereferenced, so `method` must be
// a letter it knows.
std::string expected_icon(const std::string& lib, std::size_t at, char method) {
    GRAPHIC_TYPE g;
    std::memcpy(g.bytes.data(), lib.data() + at, 572);
    return GRAPH2ICON(g, *fit_method(method)).encode();
}


}  // namespace

// With no arguments, one argument or four, 2TG prints all three pages without pausing when its
// output is a file, and exits 0.
TEST(Import2TG, HelpPagesFollowEachOtherOffATerminal) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{}, {"PS"}, {"PS", "LIB", "1", "S"}}) {
        const auto r = tg2(dir, args);
        EXPECT_EQ(r.out, PAGE1 + PAGE2 + PAGE3);
        EXPECT_EQ(r.exit_code, 0);
    }
}

// Each typed "\n" answers one pause; the terminal turns each printed "\n" into "\r\n", which crlf
// reproduces in the expectation.
TEST(Import2TG, HelpPagesPauseOnATerminal) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    const auto run = run_on_terminal(bin("2TG"), {}, o, "\n\n");
    EXPECT_EQ(run.result.exit_code, 0);
    const auto crlf = [](std::string s) { return std::regex_replace(s, std::regex("\n"), "\r\n"); };
    const std::string pause = "Press ENTER: \x1b[2F\r\n";
    EXPECT_EQ(run.result.out, crlf(PAGE1) + pause + crlf(PAGE2) + pause + crlf(PAGE3));
}

TEST(Import2TG, ImportsByEachKindAndMethod) {
    TempDir dir;
    // The offsets in the cases show the layouts: PS icon 6 starts at 5 * 572 = 2860. PM records
    // are 577 bytes with the graphic 4 bytes in, so icon 110 is at 109 * 577 + 4 = 62897. NP skips
    // a 10-byte prefix, so icon 2 is at 10 + 572 = 582.
    const std::string ps = library(8), pm = library(120, 577), np = std::string(10, 'h') + library(4);
    dir.write("ICONS.DAT", ps);
    dir.write("SLIB.SHP", pm);
    dir.write("NEW.PNG", np);
    ::mkdir(dir.file("FOLD.PNG").c_str(), 0755);  // a folder is no library: the .POG is read
    dir.write("FOLD.POG", np);
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string icon;
    } cases[] = {
        {{"PS", "ICONS", "6", "S", "GRAD"}, "GRAD.ICN", expected_icon(ps, 2860, 'S')},
        {{"ps", "ICONS", "$02", "squeeze", "sq", "extra", "args"}, "sq.ICN", expected_icon(ps, 572, 'S')},
        {{"PS", "ICONS", "6", " s", "blank"}, "blank.ICN", expected_icon(ps, 2860, 'S')},  // a blank the shell kept
        {{"PM", "SLIB", "110", "L", "CAKE"}, "CAKE.ICN", expected_icon(pm, 62897, 'L')},
        {{"pm", "SLIB", "1", "c", "GRAD.ICN"}, "GRAD.ICN.ICN", expected_icon(pm, 4, 'C')},
        {{"NP", "NEW", "2", "R", "np"}, "np.ICN", expected_icon(np, 582, 'R')},
        {{"NP", "FOLD", "3", "C", "fold"}, "fold.ICN", expected_icon(np, 1154, 'C')},
    };
    // Lower-case modes and methods pass, "$02" selects icon 2 and "squeeze" the S method, and
    // arguments past the fifth are ignored; ".ICN" is added even to a name that already ends in
    // it.
    for (const auto& c : cases) {
        const auto r = tg2(dir, c.args);
        // A successful import prints nothing on standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(dir.read(c.file), c.icon) << c.file;
    }
}

// library(3) holds 3 records, so icon 4 and icon 0 both give 100. A missing library gives 2 even
// with an out-of-range number, and D.DAT, being a folder, gives 5.
TEST(Import2TG, FailuresWriteNoIcon) {
    TempDir dir;
    dir.write("ICONS.DAT", library(3));
    dir.write("OLD.ICN", "old icon");
    ::mkdir(dir.file("D.DAT").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        int error;
    } cases[] = {
        {{"PS", "MISSING", "1", "L", "OUT"}, 2},  {{"PS", "nofolder/ICONS", "1", "L", "OUT"}, 3},
        {{"PS", "ICONS", "4", "L", "OUT"}, 100},  {{"PS", "ICONS", "0", "L", "OUT"}, 100},
        {{"PS", "ICONS", "40000", "L", "OUT"}, 201}, {{"NP", "ICONS", "1", "L", "OUT"}, 2},
        {{"PS", "ICONS", "1", "L", "nofolder/OUT"}, 3}, {{"PS", "ICONS", "x", "L", "OLD"}, 100},
        {{"PS", "MISSING", "40000", "L", "OLD"}, 2}, {{"PS", "D", "1", "L", "OUT"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[4]);
        expect_run_error_report(tg2(dir, c.args), c.error);
        // No failure may leave OUT.ICN behind, and OLD.ICN keeps its bytes although two cases name
        // OLD as the output.
        EXPECT_FALSE(dir.exists("OUT.ICN"));
    }
    EXPECT_EQ(dir.read("OLD.ICN"), "old icon");
    TempDir np;
    np.write("LIB.PNG", library(2));
    // For NP, the number -1 is refused with 100 and no icon is written.
    expect_run_error_report(tg2(np, {"NP", "LIB", "-1", "S", "OUT"}), 100);
    EXPECT_FALSE(np.exists("OUT.ICN"));
}

// Lower case passed above, but mixed-case "Ps" and "PS1" are refused. A refusal exits 1, prints
// nothing on standard output, and writes a single line naming the choices, without mentioning NP
// even though NP is accepted.
TEST(Import2TG, UnknownModeOrMethod) {
    TempDir dir;
    dir.write("ICONS.DAT", library(3));
    for (const auto& [args, names] : {std::pair{std::vector<std::string>{"Ps", "ICONS", "1", "L", "OUT"}, "PS or PM"},
                                      {{"PS1", "ICONS", "1", "L", "OUT"}, "PS or PM"},
                                      {{"PS", "ICONS", "1", "X", "OUT"}, "L, C, R or S"}}) {
        const auto r = tg2(dir, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_EQ(r.err.find("NP"), std::string::npos);
        EXPECT_FALSE(dir.exists("OUT.ICN"));
    }
}
