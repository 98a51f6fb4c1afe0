/*
 * Checks the ESC/P family of drivers byte for byte against streams built independently from a
 * table of per-driver profiles. A profile gives the bytes sent once before the copies, the prefix
 * of every print line, which style table applies and where the style stands, the line end, and the
 * bytes after each copy and after the run. expected_copy assembles one copy's seven print lines of
 * icon column bytes and label text. expected_run wraps the copies in the start and epilogue. Tests
 * compare render_bytes and render from the fixtures against these, and a few pin hand-written byte
 * examples.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"

using namespace tgtest;

namespace {

const std::string ESC = "\x1b";
// A, B, C and E are line prefixes reused by the profiles. C is B with two more commands, and E
// differs from C only in the byte after ESC 3.
const std::string A = ESC + "@" + "\x12\x12" + ESC + "W0" + ESC + "T" + ESC + "F";
const std::string B = ESC + "\x12\x12" + ESC + "W0" + ESC + "T" + ESC + "F" + ESC + "3\x18";
const std::string C = B + ESC + "x1" + ESC + "r0";
const std::string E = ESC + "\x12\x12" + ESC + "W0" + ESC + "T" + ESC + "F" + ESC + "3\x14" + ESC + "x1" + ESC + "r0";
const std::string CRLF = "\r\n";

// start is sent once before the copies, prefix opens every print line and trailer follows each
// copy's seven lines. colours picks the colour style table, and style_before_graphics puts the
// style before ESC Z instead of before the text. cr_only ends lines with CR alone.
struct Profile {
    std::string driver;
    std::string start;
    std::string prefix;
    bool colours;
    bool style_before_graphics;
    bool cr_only;
    std::string trailer;
    std::string epilogue;
};

const std::vector<Profile> PROFILES = {
    {"escpa", ESC + "!" + A + ESC + "<" + ESC + "3\x18", A, false, false, true, CRLF, ESC + "!"},
    {"escpb", B + ESC + "<" + ESC + "3\x18", B, true, true, false, CRLF + CRLF, ""},
    {"escpc", ESC + "@" + C + ESC + "<" + ESC + "3\x18", C, false, false, false, ESC + "3\x0c" + CRLF, ""},
    {"escpd", A + ESC + "<" + ESC + "3\x18", A, false, false, true, CRLF + CRLF, ""},
    {"escpe", ESC + "@" + E + ESC + "<" + ESC + "3\x14", E, false, false, false, CRLF + CRLF, ""},
    {"escpf", ESC + "@" + C + ESC + "<" + ESC + "3\x18", C, false, false, false, CRLF + CRLF, ""},
    {"escpg", A + ESC + "<" + ESC + "3\x18", A, false, false, false, CRLF + CRLF, ""},
    {"escph", B + ESC + "<" + ESC + "3\x18", B, false, false, false, CRLF + CRLF, ""},
};

// Only driver names that are in PROFILES may be passed.
const Profile& profile(const std::string& driver) {
    return *std::find_if(PROFILES.begin(), PROFILES.end(), [&](const Profile& p) { return p.driver == driver; });
}

std::string style(const Profile& p, int font) {
    static const std::string styles[6] = {"", ESC + "S0", ESC + "E", ESC + "W1\x0e", "", ""};
    static const std::string colours[6] = {ESC + "r0", ESC + "r1", ESC + "r2", ESC + "r3", ESC + "r6", ESC + "r0"};
    // Fonts 5 and above share slot 5. For example, FONT 255 yields "" on styled profiles and ESC
    // r0 on the colour profile.
    return (p.colours ? colours : styles)[font < 5 ? font : 5];
}

// One copy, assembled from the printed layout: seven print lines, stripe
// bytes three times each column, the space and text on lines 1 to 6.
std::string expected_copy(const Profile& p, const JobSpec& s) {
    const Job job = make_job(s);
    const std::string S = style(p, job.THELABEL.FONT);
    std::string copy;
    for (int n = 1; n <= 7; ++n) {
        std::string line = p.prefix + (p.style_before_graphics ? S : "") + ESC + "Z";
        // The two bytes after ESC Z give the column count: 150 is 50 icon columns sent three times
        // each, and 0 0 means no graphics.
        line += job.has_icon() ? bytes({150, 0}) : bytes({0, 0});
        if (job.has_icon()) {
            for (int X = 1; X <= 50; ++X) {
                int b = 0;
                for (int k = 0; k < (n < 7 ? 8 : 2); ++k) b |= job.ICON.is_set(X, 8 * n - 7 + k) ? 128 >> k : 0;
                line += std::string(3, char(b));
            }
            // The space separating icon from text comes only on the six text lines.
            if (n < 7) line += ' ';
        }
        // Text appears only when PRINT_ALL is set. Line n prints ADDRESS[n-1], with the style
        // first unless it already stood before the graphics.
        if (n < 7 && job.PRINT_ALL) line += (p.style_before_graphics ? "" : S) + std::string(job.THELABEL.ADDRESS[n - 1].text());
        copy += line + (p.cr_only ? "\r" : CRLF);
    }
    return copy + p.trailer;
}

std::string expected_run(const Profile& p, const JobSpec& s) {
    // Negative copy counts print nothing, like zero.
    return p.start + repeat(expected_copy(p, s), std::max(s.copies, 0)) + p.epilogue;
}

}  // namespace

TEST(Escp, EveryProfileFontAndJobKind) {
    for (const auto& p : PROFILES) {
        for (int font : {0, 1, 2, 3, 4, 5, 9, 255}) {
            for (bool with_icon : {true, false}) {
                for (int copies : {-1, 0, 1, 3}) {
                    JobSpec s;
                    s.font = Byte(font);
                    s.with_icon = with_icon;
                    // The seed varies with font and copies, so different icons get tested.
                    s.icon = random_icon(unsigned(font * 7 + copies));
                    s.copies = copies;
                    ASSERT_EQ(render_bytes(p.driver, s), expected_run(p, s))
                        << p.driver << " FONT " << font << " icon " << with_icon << " copies " << copies;
                }
            }
            // The blank-job check repeats for every font but does not depend on it.
            JobSpec blank;
            blank.print_all = false;
            blank.copies = 2;
            ASSERT_EQ(render_bytes(p.driver, blank), expected_run(p, blank)) << p.driver << " PRINT_ALL false";
        }
    }
}

TEST(Escp, AllBlackIconProfileF) {
    JobSpec s;
    const std::string out = render_bytes("escpf", s);
    const std::string start = ESC + "@" + C + ESC + "<" + ESC + "3\x18";
    const std::string line1 = C + bytes({0x1b, 0x5a, 0x96, 0x00}) + std::string(150, '\xff') + " " + "Ann Example" + CRLF;
    const std::string line7 = C + bytes({0x1b, 0x5a, 0x96, 0x00}) + std::string(150, '\xc0') + CRLF;
    EXPECT_EQ(out.substr(0, start.size() + line1.size()), start + line1);
    // The 4 bytes cut off are escpf's trailer, CR LF CR LF.
    EXPECT_EQ(out.substr(out.size() - 4 - line7.size()), line7 + CRLF + CRLF);
}

TEST(Escp, SinglePixelsLandInTheirColumnBytes) {
    struct Case {
        int X, Y, line, first_byte, value;
    } cases[] = {{1, 1, 1, 0, 0x80}, {2, 8, 1, 3, 0x01}, {50, 50, 7, 147, 0x40}, {1, 9, 2, 0, 0x80}};
    for (const auto& c : cases) {
        JobSpec s;
        s.icon = icon_with({{c.X, c.Y}});
        const std::string out = render_bytes("escpg", s);
        const std::string start = A + ESC + "<" + ESC + "3\x18";
        std::size_t at = start.size();
        for (int n = 1; n < c.line; ++n) at = out.find(CRLF, at) + 2;
        // The 4 bytes skipped are ESC Z and the two count bytes.
        const std::string columns = out.substr(at + A.size() + 4, 150);
        std::string want(150, '\0');
        for (int i = 0; i < 3; ++i) want[std::size_t(c.first_byte + i)] = char(c.value);
        EXPECT_EQ(columns, want) << "pixel " << c.X << "," << c.Y;
    }
}

TEST(Escp, BlankRunsForLiningUpPaper) {
    JobSpec s;
    s.print_all = false;
    // The skipped start is ESC @, C, ESC < and the three bytes ESC 3 \x18. What follows is seven
    // graphics-free lines plus the trailer.
    EXPECT_EQ(render_bytes("escpf", s).substr(ESC.size() + 1 + C.size() + 5),
              repeat(C + bytes({0x1b, 0x5a, 0, 0}) + CRLF, 7) + CRLF + CRLF);
    EXPECT_EQ(render_bytes("escpb", s).substr(B.size() + 5),
              repeat(B + ESC + "r0" + bytes({0x1b, 0x5a, 0, 0}) + CRLF, 7) + CRLF + CRLF);
}

TEST(Escp, ProfileASendsOnlyStartAndEpilogueForNoCopies) {
    JobSpec s;
    s.copies = 0;
    EXPECT_EQ(render_bytes("escpa", s), ESC + "!" + A + ESC + "<" + ESC + "3\x18" + ESC + "!");
}

TEST(Escp, ProfilesAAndDSendLineFeedsOnlyInTheTrailer) {
    for (const auto& [driver, trailer_lines] : {std::pair{"escpa", 1}, std::pair{"escpd", 2}}) {
        JobSpec s;
        // An empty icon makes every column byte 0, so each '\n' counted comes from a line end.
        s.icon = ICON_TYPE{};  // no 0A among the column bytes
        const std::string out = render_bytes(driver, s);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), trailer_lines) << driver;
        // The first LF must be the second byte of the closing CR LF run, so no copy line uses one.
        EXPECT_EQ(out.find('\n'), out.rfind(repeat(CRLF, trailer_lines)) + 1) << driver;
    }
}

TEST(Escp, StyleStandsBeforeTextEvenForEmptyLines) {
    JobSpec s;
    s.font = 3;
    s.lines = {"", "", "", "", "", ""};
    const std::string out = render_bytes("escph", s);
    // Because escph styles before the text, each empty text line ends with the space, the style
    // and CR LF, giving one match per text line.
    const std::string styled = std::string(1, ' ') + ESC + "W1\x0e" + CRLF;
    std::size_t count = 0;
    for (std::size_t at = out.find(styled); at != std::string::npos; at = out.find(styled, at + 1)) ++count;
    EXPECT_EQ(count, 6u);
}

TEST(Escp, KeyWaitingStopsBeforeTheNextCopyAndEpilogueStillGoes) {
    JobSpec s;
    s.copies = 5;
    const Profile& a = profile("escpa");
    // With 2 as the third argument, two copies and their progress come out before printing stops.
    // With 0 nothing is printed but the start and epilogue.
    const auto r = render("escpa", make_job(s), 2);
    EXPECT_EQ(r.lpt1, a.start + repeat(expected_copy(a, s), 2) + a.epilogue);
    EXPECT_EQ(r.progress, (std::vector<std::string>{"  1 of 5", "  2 of 5"}));
    const auto none = render("escpa", make_job(s), 0);
    EXPECT_EQ(none.lpt1, a.start + a.epilogue);
    EXPECT_TRUE(none.progress.empty());
}

TEST(Escp, PortOneReceivesEverything) {
    JobSpec s;
    s.port = '1';
    // Port '1' routes the whole run, start included, to the second port.
    const auto r = render("escpe", make_job(s));
    EXPECT_TRUE(r.lpt1.empty());
    EXPECT_EQ(r.lpt2, expected_run(profile("escpe"), s));
}
