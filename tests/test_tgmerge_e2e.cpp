/*
 * Runs tgmerge end to end and compares the printer bytes it writes with what each driver's
 * renderer makes for the same labels in the test process. Those expected bytes are built through
 * label_job and pieces. Every run gets a temporary folder as its working directory and TG_LPT1
 * pointing at port.prn there. A run without -o therefore writes to that file, and a test can tell
 * whether anything was sent. Beyond the stream itself, the tests cover list formats and encodings,
 * the two-across layout drawn back into pixels, bad lists that must leave every file as it was,
 * --check, address books, and who may own the default port file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "drivers/frame.h"
#include "fixtures.h"
#include "lists/address_list.h"
#include "lists/vcard.h"
#include "shared/cp437.h"
#include "view/label_view.h"

using namespace tgtest;
using namespace tg;

namespace {

RunResult tgmerge(const TempDir& dir, std::vector<std::string> args, const std::string& input = "") {
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = input;
    // TG_LPT1 sends the default port to port.prn inside the test folder.
    o.env = {{"TG_LPT1", dir.file("port.prn")}};
    return run_program(bin("tgmerge"), args, o);
}

// What a driver sends for a job: its prologue, one copy, its epilogue.
struct Pieces {
    std::string prologue, copy, epilogue;
};

// The renderer is made once for the job, and each of its three steps runs against a fresh BIOSPRT.
// The bytes of one step therefore never mix with another's, and each is read only after close.
Pieces pieces(const std::string& driver, const Job& job) {
    const auto renderer = make_renderer(*find_driver(driver), job);
    const auto sent = [](auto step) {
        auto port = std::make_unique<MemoryPort>();
        // p stays valid only while out owns the port. Returning p->received copies the bytes
        // before out is destroyed at the end of the lambda.
        MemoryPort* p = port.get();
        BIOSPRT out(std::move(port), std::make_unique<MemoryPort>());
        step(out);
        out.close();
        return p->received;
    };
    return {sent([&](BIOSPRT& o) { renderer->prologue(o); }), sent([&](BIOSPRT& o) { renderer->copy(o); }),
            sent([&](BIOSPRT& o) { renderer->epilogue(o); })};
}

// A null icon gives a job without an icon. Any other pointer gives a job carrying that icon, even
// one with no pixels set.
Job label_job(std::vector<std::string> lines, const ICON_TYPE* icon, int across = 1) {
    JobSpec s;
    s.lines = std::move(lines);
    s.with_icon = icon != nullptr;
    if (icon) s.icon = *icon;
    s.across = across;
    return make_job(s);
}

}  // namespace

TEST(Tgmerge, TheStreamIsTheDriversLabelsOneAfterAnother) {
    TempDir dir;
    const ICON_TYPE rose = random_icon(7);
    dir.write("ROSE.ICN", packed_icon_file(rose));
    // A header, a quoted field holding a comma, an empty icon field and a copies column. The third
    // record's UTF-8 text appears in zoe's job as the label's own single-byte codes.
    dir.write("list.csv", "name,street,icon,n\nAnn,12 High Street,ROSE.ICN,1\nBob,\"1, Long Road\",,2\nZo\xc3\xab,Stra\xc3\x9f" "e 5,ROSE.ICN,1\n");
    // With --icon-field given, Bob's empty icon field is expected to print as a label carrying an
    // all-clear icon, not as a label without one.
    const ICON_TYPE clear{};
    const Job ann = label_job({"Ann", "12 High Street"}, &rose), bob = label_job({"Bob", "1, Long Road"}, &clear),
              zoe = label_job({"Zo\x89", "Stra\xe1" "e 5"}, &rose);
    for (const auto& d : all_drivers()) {
        SCOPED_TRACE(std::string(d.name));
        const std::string driver(d.name);
        const auto r = tgmerge(dir, {"-d", driver, "--header", "--icon-field", "icon", "--copies-field", "n", "-o", "out.prn", "list.csv"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Pieces a = pieces(driver, ann), b = pieces(driver, bob), z = pieces(driver, zoe);
        // One prologue and one epilogue, both from the first label's job, surround the copies in
        // list order, with Bob's printed twice because his n is 2.
        EXPECT_EQ(dir.read("out.prn"), a.prologue + a.copy + b.copy + b.copy + z.copy + a.epilogue);
    }
    // Without any icon every label is one without icon; the font applies to all.
    ASSERT_EQ(tgmerge(dir, {"-d", "escpb", "-f", "2", "--header", "--fields", "street,name", "-p", "1", "list.csv"}).exit_code, 0);
    Job plain = label_job({"12 High Street", "Ann"}, nullptr);
    plain.THELABEL.FONT = 2;
    // port.prn holds labels of all three records, so only the first prologue and copy are
    // compared.
    EXPECT_EQ(dir.read("port.prn").substr(0, pieces("escpb", plain).prologue.size() + pieces("escpb", plain).copy.size()),
              pieces("escpb", plain).prologue + pieces("escpb", plain).copy);
}

// Fields and lines are scanned a word at a time: a separator, line break or
// character to convert is found wherever it falls in a word.
TEST(Tgmerge, FieldsAndLinesAtEveryPositionInAWord) {
    // Parses the text in memory with AddressList's default choices and collects every label from
    // record 1 on; LONG_MAX leaves the count unbounded.
    const auto labels = [](const std::string& text) {
        std::vector<LABEL_TYPE> read;
        AddressList list(text, LabelChoice{});
        list.read(1, LONG_MAX, [&](const ListLabel& l) { read.push_back(l.THELABEL); });
        return read;
    };
    // The two words always total 20 characters, so the comma, CR LF and converted character land
    // at every offset 0 to 19. At 0 the first field is empty.
    for (std::size_t at = 0; at < 20; ++at) {
        SCOPED_TRACE(at);
        const std::string before(at, 'a'), after(20 - at, 'b');
        // CR LF ends a record just as LF does.
        const auto split = labels(before + "," + after + "\r\n" + after + "\n");
        ASSERT_EQ(split.size(), 2u);
        EXPECT_EQ(split[0].ADDRESS[0].text(), before);
        EXPECT_EQ(split[0].ADDRESS[1].text(), after);
        EXPECT_EQ(split[1].ADDRESS[0].text(), after);
        const auto converted = labels(before + "\xc3\xa9" + after + "\n");  // é is 0x82 in the label's table
        EXPECT_EQ(converted.at(0).ADDRESS[0].text(), before + "\x82" + after);
        // A quoted field may not run over a line break; parsing throws ListError.
        EXPECT_THROW(labels("\"" + before + "\n" + after + "\"\n"), ListError);
        // Under the default choices a tab is kept as text within the field.
        EXPECT_EQ(labels(before + "\t" + after + "\n").at(0).ADDRESS[0].text(), before + "\t" + after);
    }
}

TEST(Tgmerge, TwoAcrossPairsConsecutiveLabels) {
    TempDir dir;
    const ICON_TYPE left = random_icon(3), right = random_icon(4);
    dir.write("L.ICN", packed_icon_file(left));
    dir.write("R.ICN", packed_icon_file(right));
    for (const int records : {3, 4}) {
        SCOPED_TRACE(records);
        std::string list;
        // Even indexes take L.ICN and odd ones R.ICN; 3 records leave the last pass without a
        // right label, and 4 do not.
        for (int i = 0; i < records; ++i) list += std::string("line ") + char('a' + i) + (i % 2 ? ",R.ICN\n" : ",L.ICN\n");
        dir.write("two.csv", list);
        // --icon-field names the column by number here.
        ASSERT_EQ(tgmerge(dir, {"-d", "pclraster2", "-a", "2", "--icon-field", "2", "-o", "two.prn", "two.csv"}).exit_code, 0);
        ViewOptions o;
        o.dpi = 150;
        MemoryPages pages(o);
        Paper paper(o, pages);
        Warnings w;
        // The PCL is drawn back into pages at 150 dpi so pixels can be read by position in inches.
        draw_stream(dir.read("two.prn"), Dialect::Pcl, paper, w);
        // 50/75 + 2/6 = 0.667 + 0.333 = 1 inch per pass.
        const double pass = 50.0 / 75 + 2.0 / 6;  // raster rows, then two empty lines
        for (int p = 0; p < (records + 1) / 2; ++p) {
            // For 3 records there are (3 + 1) / 2 = 2 passes. Pass 1 would need record 3, and 3 <
            // 3 fails, so its right half must stay white.
            const bool right_label = 2 * p + 1 < records;
            for (int X = 1; X <= 50; X += 3)
                for (int Y = 1; Y <= 50; Y += 3) {
                    const double y = p * pass + (Y - 0.5) / 75;
                    // Each icon pixel is sampled at its centre, (X - 0.5)/75 inch in, and the
                    // right label starts 312/75 = 4.16 inches across. A red value of 0 is taken as
                    // black.
                    const Rgb l = pages.at((X - 0.5) / 75, y), r = pages.at(312.0 / 75 + (X - 0.5) / 75, y);
                    ASSERT_EQ(l.r == 0, left.is_set(X, Y)) << "pass " << p;
                    ASSERT_EQ(r.r == 0, right_label && right.is_set(X, Y)) << "pass " << p;
                }
        }
    }
}

// Every case must give exactly this two-label stream. The cases vary the file ending, header, byte
// order mark, CR LF, blank and whitespace-only lines, a missing final newline, --fields, --first
// and --count.
TEST(Tgmerge, ListFormats) {
    TempDir dir;
    const Job one = label_job({"Ann", "12 High St"}, nullptr), two = label_job({"Bob, Jr", "Town"}, nullptr);
    const Pieces a = pieces("escsgfx", one), b = pieces("escsgfx", two);
    const std::string want = a.prologue + a.copy + b.copy + a.epilogue;
    struct Case {
        std::string file, text;
        std::vector<std::string> args;
    } cases[] = {
        {"l.csv", "\xef\xbb\xbfnm,st\r\nAnn,12 High St\r\n\r\n\"Bob, Jr\",Town\r\n", {"--header"}},
        {"l.tsv", "Ann\t12 High St\nBob, Jr\tTown", {}},
        {"l.txt", "\nAnn\n12 High St\n\n\n  \nBob, Jr\nTown\n", {}},
        {"l.dat", "Ann,12 High St,\"a\nb\"\n\"Bob, Jr\",Town\n", {"--fields", "1,2"}},  // the line break is in an unused field
        {"l.csv", "x,y\nz,Ann,12 High St\nz,\"Bob, Jr\",Town\n", {"--first", "2", "--fields", "2,3"}},
        {"l.csv", "Ann,12 High St\n\"Bob, Jr\",Town\nCy,Road\n", {"--count", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.text);
        // Two cases share l.csv; each rewrites it before running.
        dir.write(c.file, c.text);
        std::vector<std::string> args = {"-d", "escsgfx", "-o", "out.prn"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(c.file);
        const auto r = tgmerge(dir, args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(dir.read("out.prn"), want);
    }
    // Standard input, and standard output.
    const auto piped = tgmerge(dir, {"-d", "escsgfx", "--format", "text", "-o", "-"}, "Ann\n12 High St\n\nBob, Jr\nTown\n");
    // With --format text, records on standard input are separated by blank lines; -o - puts the
    // stream on standard output.
    EXPECT_EQ(piped.out, want);
    // A converted list short enough to lie within its string's own bytes.
    dir.write("short.csv", std::string("\xFF\xFE" "A\0n\0n\0\n\0", 10));
    const Pieces ann = pieces("escsgfx", label_job({"Ann"}, nullptr));
    EXPECT_EQ(tgmerge(dir, {"-d", "escsgfx", "-o", "-", "short.csv"}).out, ann.prologue + ann.copy + ann.epilogue);
}

TEST(Tgmerge, BadListsSendNothing) {
    TempDir dir;
    dir.write("ok.ICN", std::string(350, '\0'));
    std::string many_good_records;
    // Each good record is 20 bytes, so 60000 bytes come before the unclosed quote.
    for (int i = 0; i < 3000; ++i) many_good_records += "Ann,12 High St,Town\n";
    struct Case {
        std::string list;
        std::vector<std::string> args;
        std::string names;
    } cases[] = {
        {"Ann,12 High St\nBob," + std::string(41, 'x') + "\n", {}, "line 2, field 2: a label line holds at most 40"},
        {many_good_records + "Bob,\"x", {}, "line 3001, field 2: a quote is not closed"},  // found after bytes went out
        {"a\nb\nc\nd\ne\nf\ng\n", {"--format", "text"}, "line 7: a label has at most six lines"},
        {"Ann,\"unclosed\n", {}, "line 1, field 2: a quote is not closed"},
        {repeat("a,", 10000) + "a\n", {}, "line 1: a record has more than 10000 fields"},
        {"Ann,\"two\nlines\"\n", {}, "line 1, field 2: the field holds a line break"},
        {"Ann,missing.ICN\n", {"--icon-field", "2"}, "line 1, field 2: missing.ICN"},
        {"Ann,short.ICN\n", {"--icon-field", "2"}, "short.ICN"},
        {"Ann,0\n", {"--copies-field", "2"}, "copies \"0\""},
        {"Ann,40000\n", {"--copies-field", "2"}, "copies \"40000\""},
        {"name\nAnn\n", {"--header", "--fields", "street"}, "\"street\": the header has no such column"},
        {"Zo\xc3\xab \xe2\x82\xac\n", {}, "\xe2\x82\xac"},
        {"Ann\n", {"-d", "laser"}, "escpa, escpb"},
        {"Ann\n", {"-a", "2"}, "--across 2"},
        {"Ann\n", {"-i", "missing.ICN"}, "--icon \"missing.ICN\""},
    };
    // short.ICN has 100 bytes against ok.ICN's 350 and is expected to be refused.
    dir.write("short.ICN", std::string(100, '\0'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        dir.write("list.csv", c.list);
        std::vector<std::string> args = {"-d", "escpa"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("list.csv");
        // The port, a new file and a file that holds an earlier run.
        for (const std::string& output : {std::string(), std::string("new.prn"), std::string("old.prn")}) {
            SCOPED_TRACE(output);
            dir.write("old.prn", "kept");
            // The listing after the run must equal this one, so no port.prn, new.prn or partial
            // file may appear, even for the error found at record 3001.
            const auto before = dir.names();
            std::vector<std::string> run = args;
            if (!output.empty()) run.insert(run.begin(), {"-o", output});
            const auto r = tgmerge(dir, run);
            // Every case in the table exits with 2, whichever output is chosen.
            EXPECT_EQ(r.exit_code, 2);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
            EXPECT_EQ(dir.names(), before);
            EXPECT_EQ(dir.read("old.prn"), "kept");
        }
    }
    // --cut cuts instead, and says how many.
    dir.write("long.csv", std::string(45, 'x') + "," + std::string(41, 'y') + "\n");
    // --cut shortens the 45- and 41-character fields to 40 each, and the run succeeds.
    const auto cut = tgmerge(dir, {"-d", "escpa", "--cut", "long.csv"});
    EXPECT_EQ(cut.exit_code, 0);
    EXPECT_NE(cut.err.find("2 lines cut"), std::string::npos) << cut.err;
    const Pieces p = pieces("escpa", label_job({std::string(40, 'x'), std::string(40, 'y')}, nullptr));
    EXPECT_EQ(dir.read("port.prn"), p.prologue + p.copy + p.epilogue);
}

TEST(Tgmerge, EmptyListsCheckingAndKeys) {
    TempDir dir;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-d", "escpc"}, {"-d", "escpc", "-o", "out.prn"}}) {
        // Only blank lines means no records: exit 2, and neither port.prn nor out.prn may be made.
        const auto empty = tgmerge(dir, args, "\n\n");
        EXPECT_EQ(empty.exit_code, 2);
        EXPECT_NE(empty.err.find("standard input: the list holds no records"), std::string::npos) << empty.err;
        EXPECT_TRUE(dir.names().empty());
    }
    // -n 3 gives each record three copies, so 2 records make 6 labels; --check only reports and
    // sends nothing.
    const auto check = tgmerge(dir, {"-d", "escpc", "--check", "-n", "3"}, "Ann\nBob\n");
    EXPECT_EQ(check.out, "standard input: 2 records, 6 labels to print\nthe first label:\n  Ann\n");
    EXPECT_FALSE(dir.exists("port.prn"));
    dir.write("list.csv", "Ann\nBob\n");
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"TG_LPT1", dir.file("port.prn")}};
    // "k" is typed at the program on a terminal. The run ends with exit 0 before anything is sent,
    // tells where to resume, and leaves the terminal in canonical mode.
    const auto keyed = run_on_terminal(bin("tgmerge"), {"-d", "escpc", "list.csv"}, o, "k");
    EXPECT_EQ(keyed.result.exit_code, 0);
    EXPECT_NE(keyed.result.err.find("resume with --first 1"), std::string::npos) << keyed.result.err;
    EXPECT_TRUE(keyed.canonical_after);
    EXPECT_FALSE(dir.exists("port.prn"));
}

// Address books as people export them, through the command line: what it
// recognised, where the labels went, and lists that cannot print nothing.
TEST(Tgmerge, AddressBooksFromTheCommandLine) {
    TempDir dir;
    ::mkdir(dir.file("lists").c_str(), 0755);
    // The second card has a name but no ADR line, so it is reported as skipped. The first card's
    // street, city and postal code make its lines.
    dir.write("lists/contacts.vcf", "BEGIN:VCARD\nVERSION:3.0\nFN:Ann Example\nADR:;;12 High Street;Springfield;;62701;\nEND:VCARD\n"
                                    "BEGIN:VCARD\nVERSION:3.0\nFN:Nobody\nEND:VCARD\n");
    const auto check = tgmerge(dir, {"-d", "escpc", "--check", "lists/contacts.vcf"});
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.out, "lists/contacts.vcf: read as vCard contacts; 2 records, 1 label to print\n"
                         "the first label:\n  Ann Example\n  12 High Street\n  Springfield 62701\n");
    const auto printed = tgmerge(dir, {"-d", "escpc", "lists/contacts.vcf"});
    EXPECT_EQ(printed.exit_code, 0);
    EXPECT_EQ(printed.err, "tgmerge: lists/contacts.vcf: 1 record skipped: no text or no postal address\n"
                           "tgmerge: 1 label to " + dir.file("port.prn") + "\n");
    const Pieces p = pieces("escpc", label_job({"Ann Example", "12 High Street", "Springfield 62701"}, nullptr));
    EXPECT_EQ(dir.read("port.prn"), p.prologue + p.copy + p.epilogue);

    // A contact with more addresses than are read is named, with what was left out.
    std::string many = "BEGIN:VCARD\nFN:Lena Fischer\n";
    // most_addresses() + 2 ADR lines. The expected message holds 102 and 100, so it matches only
    // while most_addresses() is 100; --every-address gives one label per kept address.
    for (int n = 1; n <= VCardReader::most_addresses() + 2; ++n) many += "ADR:;;Weg " + std::to_string(n) + ";Bonn;;53111;\n";
    dir.write("many.vcf", many + "END:VCARD\n");
    const auto every = tgmerge(dir, {"-d", "escpc", "--every-address", "-o", "many.prn", "many.vcf"});
    EXPECT_EQ(every.exit_code, 0) << every.err;
    EXPECT_NE(every.err.find("tgmerge: many.vcf, line 2 (Lena Fischer): 102 postal addresses; the 100 most preferred are printed, 2 left out\n"),
              std::string::npos) << every.err;
    EXPECT_NE(every.err.find("100 labels"), std::string::npos) << every.err;

    // Windows-1252 is said, an icon named in the list lies beside it.
    dir.write("lists/ROSE.ICN", std::string(350, '\0'));
    // A byte invalid as UTF-8 makes the list read as Windows-1252. The semicolon separates the
    // fields, and ROSE.ICN is found in lists/ beside the list, not in the working folder.
    dir.write("lists/old.csv", "M\xfcller;ROSE.ICN\n");
    const auto old = tgmerge(dir, {"-d", "escpc", "--icon-field", "2", "--fields", "1", "-o", "old.prn", "lists/old.csv"});
    EXPECT_EQ(old.exit_code, 0) << old.err;
    EXPECT_NE(old.err.find("read as Windows-1252"), std::string::npos) << old.err;

    // Many fields that cannot print: all named, and nothing sent.
    std::string bad;
    for (int i = 0; i < 25; ++i) bad += "Jo\xc3\xa3o,\xc5\x81\xc3\xb3\x64\xc5\xba\n";
    dir.write("bad.csv", bad);
    ::unlink(dir.file("port.prn").c_str());
    const auto refused = tgmerge(dir, {"-d", "escpc", "bad.csv"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("bad.csv: 50 fields hold characters the label cannot print (--translit"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("  line 10, field 2: \"\xc5\x81\""), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("  and 30 more"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("port.prn"));
    // --translit replaces the characters, and the same file then prints.
    EXPECT_EQ(tgmerge(dir, {"-d", "escpc", "--translit", "bad.csv"}).exit_code, 0);
}

// The default port file is followed through a link only when the link is
// the user's own: another account's link in a shared folder is refused.
TEST(Tgmerge, ADefaultPortFileLinkedByAnotherAccountIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link owned by another account";
    TempDir dir;
    dir.write("target", "theirs");
    // With TG_LPT1 empty, the default port is LPT1.PRN in the working folder, here a link to
    // target.
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("LPT1.PRN").c_str()), 0);
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "Ann\n";
    o.env = {{"TG_LPT1", ""}};
    // uid and gid 65534 make the link another account's than the test's own root.
    ASSERT_EQ(::lchown(dir.file("LPT1.PRN").c_str(), 65534, 65534), 0);
    const auto planted = run_program(bin("tgmerge"), {"-d", "escpc"}, o);
    expect_run_error_report(planted, 5);
    EXPECT_NE(planted.err.find("LPT1.PRN"), std::string::npos) << planted.err;
    EXPECT_EQ(dir.read("target"), "theirs");

    // Once the link is owned by root, the account running the program, it is followed; target then
    // holds more than its six bytes.
    ASSERT_EQ(::lchown(dir.file("LPT1.PRN").c_str(), 0, 0), 0);
    EXPECT_EQ(run_program(bin("tgmerge"), {"-d", "escpc"}, o).exit_code, 0);
    EXPECT_GT(dir.read("target").size(), 6u);
}

TEST(Tgmerge, PortFailuresAreReportedAsTheDriversReportThem) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    o.stdin_data = "Ann\n";
    // The port is a file in a folder that does not exist, so opening it fails.
    o.env = {{"TG_LPT1", "/nonexistent-folder/lp"}};
    expect_run_error_report(run_program(bin("tgmerge"), {"-d", "escpc"}, o), 3);
}

// Across address books of every kind, --check shows the first label as it
// reaches the stream, fitted as it prints; a fitted contact is named.
TEST(Tgmerge, CheckShowsTheFirstLabelAsItPrints) {
    TempDir dir;
    // The address books are read from the source tree's tests folder.
    const std::string books = std::string(TG_SOURCE_DIR) + "/tests/address-books/";
    for (const std::string file : {"outlook-de.csv", "outlook-fr.csv", "swiss.vcf", "google-us.csv", "thunderbird-uk.csv", "seven-lines.vcf",
                                   "long-name.vcf", "windows-1252.vcf", "utf16-no-mark.vcf", "five-addresses.vcf", "preferred.vcf",
                                   "backslash.vcf", "company.vcf"}) {
        SCOPED_TRACE(file);
        const auto check = tgmerge(dir, {"-d", "escpc", "--header", "--home-country", "DE", "--check", books + file});
        ASSERT_EQ(check.exit_code, 0) << check.err;
        const std::size_t first = check.out.find("the first label:\n");
        ASSERT_NE(first, std::string::npos) << check.out;
        std::vector<std::string> lines;
        // Each line after "the first label:\n" (17 characters) is indented by two spaces, which
        // are skipped. It is converted with utf8_to_cp437 to build the expected job.
        for (std::size_t at = first + 17; at < check.out.size();) {
            const std::size_t end = check.out.find('\n', at);
            lines.push_back(utf8_to_cp437(check.out.substr(at + 2, end - at - 2)));
            at = end + 1;
        }
        // --count 1 prints only the first label. Its bytes must equal a job made from the lines
        // --check showed, so --check shows what prints.
        const auto printed = tgmerge(dir, {"-d", "escpc", "--header", "--home-country", "DE", "--count", "1", "-o", "out.prn", books + file});
        ASSERT_EQ(printed.exit_code, 0) << printed.err;
        const Pieces p = pieces("escpc", label_job(lines, nullptr));
        EXPECT_EQ(dir.read("out.prn"), p.prologue + p.copy + p.epilogue);
        if (file == "seven-lines.vcf") {
            EXPECT_NE(printed.err.find("seven-lines.vcf, line 3 (Peter Schmidt): street parts joined"), std::string::npos) << printed.err;
        }
    }
    // Without --home-country, the German Outlook export is still recognised and named.
    const auto german = tgmerge(dir, {"-d", "escpc", "--header", "--check", books + "outlook-de.csv"});
    EXPECT_NE(german.out.find("outlook-de.csv: read as Outlook (German); 1 record, 1 label to print"), std::string::npos) << german.out;
    // The characters a card's own character set gives that the label lacks.
    const auto japanese = tgmerge(dir, {"-d", "escpc", "--translit", books + "shift-jis.vcf"});
    EXPECT_EQ(japanese.exit_code, 2);
    EXPECT_NE(japanese.err.find("lacks: \xe5\xa4\xaa \xe9\x83\x8e \xe5\xb1\xb1 \xe7\x94\xb0"), std::string::npos) << japanese.err;
    EXPECT_EQ(japanese.err.find("--translit prints"), std::string::npos) << japanese.err;
}

// --check's first label is the first that prints: from --first on, cut
// with --cut, in the nearest letters with --translit.
TEST(Tgmerge, CheckShowsTheFirstLabelOfTheRun) {
    TempDir dir;
    // Record 1 has a 45-character field; record 2 has characters outside the label's set.
    dir.write("list.csv", "Ann," + std::string(45, 'x') + "\nJo\xc3\xa3o \xc5\x81\xc3\xb3\x64\xc5\xba,York\n");
    struct Case {
        std::vector<std::string> options;
        std::string first;
    } cases[] = {
        {{"--cut", "--translit"}, "  Ann\n  " + std::string(40, 'x') + "\n"},
        {{"--cut", "--first", "2", "--translit"}, "  Joao L\xc3\xb3" "dz\n  York\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-d", "escpc", "--check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("list.csv");
        const auto r = tgmerge(dir, args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Case 1 shows Ann and 40 x, the field cut as --cut cuts it. With --first 2, the second
        // record shows, with --translit's replacements.
        EXPECT_EQ(r.out.substr(r.out.find("the first label:\n") + 17), c.first);
    }
}
