// The drivers as the label program starts them: job files in the current
// folder, a printer port from the environment, a keyboard on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "fixtures.h"

using namespace tgtest;

namespace {

// Each run starts in the temporary folder with both port variables present but empty, and the
// pairs a test passes are appended after them. With both ports empty, the tests expect the driver
// to write to LPT1.PRN inside that folder.
RunOptions in(const TempDir& dir, std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"TG_LPT1", ""}, {"TG_LPT2", ""}};
    for (auto& e : env) o.env.push_back(e);
    return o;
}

// Marks a file read-only in a way that holds for root too.
struct ReadOnly {
    // Full path of the file, used again by the destructor to clear the flag.
    std::string path;
    // True only when chattr reported success, so the destructor undoes only what the constructor
    // did.
    bool immutable;
    // chmod 0444 alone does not stop root from writing, so the immutable attribute is added as
    // well. Where chattr fails or the filesystem has no such attribute, its error text is thrown
    // away and only the mode change remains.
    explicit ReadOnly(std::string p) : path(std::move(p)) {
        ::chmod(path.c_str(), 0444);
        immutable = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
    }
    // An immutable file cannot be deleted, even by root, so the flag is cleared here. In
    // ReadOnlyJobFilesAreRead these objects are declared after the TempDir, so they are destroyed
    // first.
    ~ReadOnly() {
        if (immutable) (void)!std::system(("chattr -i '" + path + "'").c_str());
    }
};

}  // namespace

// Both the empty list and a list of whitespace-only words count as no argument. One folder is
// shared by both runs, so the final check covers them both.
TEST(DriverFrame, GuardWithoutArguments) {
    TempDir dir;
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{" ", "\t "}}) {
        const auto r = run_program(bin("escpa"), args, in(dir));
        EXPECT_EQ(r.out, "The program requires Tagwell.\n");
        EXPECT_EQ(r.exit_code, 0);
    }
    EXPECT_FALSE(dir.exists("LPT1.PRN"));
}

// One progress line of the form "  N of M" is printed per copy, and the port file holds exactly
// the rendered job.
TEST(DriverFrame, PrintsTheJobToTheDefaultPortFile) {
    TempDir dir;
    JobSpec s;
    s.copies = 3;
    write_job_files(dir, s);
    const auto r = run_program(bin("escpf"), {"x"}, in(dir));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "  1 of 3\n  2 of 3\n  3 of 3\n");
    EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("escpf", s));
    // The second run appends to LPT1.PRN rather than replacing it, so the file then holds two
    // renders back to back.
    run_program(bin("escpf"), {"x"}, in(dir));  // a printer keeps receiving
    EXPECT_EQ(dir.read("LPT1.PRN"), repeat(render_bytes("escpf", s), 2));
}

TEST(DriverFrame, JobFileFailures) {
    // Each case has a label for the trace, the report number expected and a function that builds
    // the folder. Every case gets its own fresh folder.
    struct Case {
        const char* what;
        int number;
        void (*prepare)(const TempDir&);
    } cases[] = {
        {"no TG.CFG", 2, [](const TempDir&) {}},
        {"short TG.CFG", 100, [](const TempDir& d) { d.write("TG.CFG", std::string(46, '\0')); }},
        {"no LABEL.TMP", 2, [](const TempDir& d) { write_job_files(d, {}); ::unlink(d.file("LABEL.TMP").c_str()); }},
        {"no ICON.TMP", 2, [](const TempDir& d) { write_job_files(d, {}); ::unlink(d.file("ICON.TMP").c_str()); }},
        {"short ICON.TMP", 100, [](const TempDir& d) { write_job_files(d, {}); d.write("ICON.TMP", std::string(2499, '\1')); }},
        {"PRINT_ALL 2", 201, [](const TempDir& d) {
             // The default job's config is encoded with only PRINT_ALL changed.
             auto cnf = make_job({}).CNF;
             cnf.PRINT_ALL = 2;
             d.write("TG.CFG", cnf.encode());  // no LABEL.TMP: the check comes first
         }},
        {"TG.CFG is a folder", 5, [](const TempDir& d) { ::mkdir(d.file("TG.CFG").c_str(), 0755); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.prepare(dir);
        SCOPED_TRACE(c.what);
        // The error report is checked for the case's number, and no port output may appear.
        expect_run_error_report(run_program(bin("escpc"), {"x"}, in(dir)), c.number);
        EXPECT_FALSE(dir.exists("LPT1.PRN"));
    }
}

// A job with PRINT_ALL off must run from TG.CFG alone. A text-only job must run and print the same
// bytes render_bytes gives for that spec.
TEST(DriverFrame, OnlyTheFilesTheJobNeedsAreRead) {
    TempDir dir;
    JobSpec blank;
    blank.print_all = false;
    write_job_files(dir, blank);  // TG.CFG alone
    EXPECT_EQ(run_program(bin("escpb"), {"x"}, in(dir)).exit_code, 0);
    TempDir no_icon;
    JobSpec text_only;
    text_only.with_icon = false;
    write_job_files(no_icon, text_only);
    EXPECT_EQ(run_program(bin("escpb"), {"x"}, in(no_icon)).exit_code, 0);
    EXPECT_EQ(no_icon.read("LPT1.PRN"), render_bytes("escpb", text_only));
}

// The same files give opposite results: pclraster prints PRINT_ALL 7 as if it were true, while
// pclraster2 reports 201, as escpc does for the value 2.
TEST(DriverFrame, PclrasterTakesAnyNonZeroPrintAllAsTrue) {
    TempDir dir;
    JobSpec s;
    write_job_files(dir, s);
    auto cnf = make_job(s).CNF;
    cnf.PRINT_ALL = 7;
    dir.write("TG.CFG", cnf.encode());
    const auto r = run_program(bin("pclraster"), {"x"}, in(dir));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("pclraster", s));
    expect_run_error_report(run_program(bin("pclraster2"), {"x"}, in(dir)), 201);
}

TEST(DriverFrame, ReadOnlyJobFilesAreRead) {
    TempDir dir;
    JobSpec s;
    write_job_files(dir, s);
    // All three job files are unwritable while the driver runs. It still succeeds, so it reads
    // them without asking for write access.
    ReadOnly a(dir.file("TG.CFG")), b(dir.file("LABEL.TMP")), c(dir.file("ICON.TMP"));
    EXPECT_EQ(run_program(bin("escpd"), {"x"}, in(dir)).exit_code, 0);
    EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("escpd", s));
}

// Bytes waiting on standard input are no key: they belong to the commands
// after the driver, and stay unread.
TEST(DriverFrame, BytesInAPipeOnStandardInputAreNoKeyAndStayUnread) {
    TempDir dir;
    JobSpec s;
    s.copies = 4;
    write_job_files(dir, s);
    int keys[2];
    // A pipe carries one byte, 'q'. escpa must print all four copies as if no key were waiting.
    ASSERT_EQ(::pipe(keys), 0);
    ASSERT_EQ(::write(keys[1], "q", 1), 1);
    RunOptions o = in(dir);
    o.stdin_fd = keys[0];
    const auto r = run_program(bin("escpa"), {"x"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("escpa", s));
    char key = 0;
    ::close(keys[1]);
    // The write end is closed first, so that if the driver had taken the byte this read would
    // return 0 instead of blocking.
    EXPECT_EQ(::read(keys[0], &key, 1), 1);
    EXPECT_EQ(key, 'q');
    ::close(keys[0]);
}

// Every command in the loop inherits the loop's standard input, which is the list. A driver that
// read standard input would swallow names, and fewer labels would come out. The `|| exit 1` turns
// any failed step into a non-zero exit for the script.
TEST(DriverFrame, AShellLoopOverAListPrintsEveryLabel) {
    TempDir dir;
    dir.write("list", "Ann\nBob\nCy\n");
    const std::string script = "while read name; do " + bin("tgjob") + " \"$name\" && " + bin("escpc") +
                               " x || exit 1; done < list";
    EXPECT_EQ(run_program("/bin/sh", {"-c", script}, in(dir)).exit_code, 0);
    std::string want;
    // Each expected label is a text-only job whose single line is the name, and the renders are
    // concatenated in list order.
    for (const char* name : {"Ann", "Bob", "Cy"}) {
        JobSpec s;
        s.with_icon = false;
        s.lines = {name};
        want += render_bytes("escpc", s);
    }
    EXPECT_EQ(dir.read("LPT1.PRN"), want);
}

TEST(DriverFrame, PortsFromTheEnvironment) {
    TempDir dir;
    JobSpec s;
    // Port '1' sends the whole stream to the second port, so the expected bytes are the render's
    // lpt2 part.
    s.port = '1';
    write_job_files(dir, s);
    const std::string expected = render("escsgfx", make_job(s)).lpt2;
    EXPECT_EQ(run_program(bin("escsgfx"), {"x"}, in(dir, {{"TG_LPT2", dir.file("second port")}})).exit_code, 0);
    EXPECT_EQ(dir.read("second port"), expected);
    EXPECT_FALSE(dir.exists("LPT1.PRN"));
    // A value starting with '|' is run as a shell command that receives the stream. Here cat
    // writes it to "piped" in the run's folder.
    EXPECT_EQ(run_program(bin("escsgfx"), {"x"}, in(dir, {{"TG_LPT2", "|cat > piped"}})).exit_code, 0);
    EXPECT_EQ(dir.read("piped"), expected);
}

TEST(DriverFrame, PortFailuresAreReported) {
    // The cases show that "/tmp", a folder, gives 5, as a folder named TG.CFG does. /dev/full
    // opens but rejects writes and gives 101. Commands that exit non-zero give 160.
    struct Case {
        std::string target;
        int number;
        bool fails_to_open;  // then the report comes before any progress display
    } cases[] = {{"/nonexistent-folder/lp", 3, true}, {"/tmp", 5, true}, {"/dev/full", 101, false},
                 {"|false", 160, false}, {"|exit 3", 160, false}};
    for (const auto& c : cases) {
        TempDir dir;
        JobSpec s;
        s.copies = 2;
        write_job_files(dir, s);
        SCOPED_TRACE(c.target);
        const auto r = run_program(bin("pclcolor"), {"x"}, in(dir, {{"TG_LPT1", c.target}}));
        ASSERT_GE(r.out.size(), 16u);
        RunResult report = r;
        // The report begins at "Runtime". Anything before it is the progress shown for copies
        // already sent.
        report.out = r.out.substr(r.out.find("Runtime"));  // after the progress lines
        expect_run_error_report(report, c.number);
        // When the port cannot be opened, no copy was started, so nothing precedes the report.
        if (c.fails_to_open) {
            EXPECT_EQ(r.out, report.out);
        }
        EXPECT_NE(r.err.find("LPT1"), std::string::npos);
    }
}

// A printer device the user may not open: the reason says how to get it.
TEST(DriverFrame, ADeniedPrinterDeviceSaysHowToGetAccess) {
    // Root is needed so that runuser can start the driver as nobody.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as another account";
    std::string device;  // one that only root may write to
    // The first device found that is owned by root and has no group or other write bit. The nobody
    // account therefore cannot open it for writing.
    for (const char* d : {"/dev/kmsg", "/dev/hwrng", "/dev/mem"}) {
        struct stat st {};
        if (device.empty() && ::stat(d, &st) == 0 && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) device = d;
    }
    if (device.empty()) GTEST_SKIP() << "no device here that only root may write to";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    write_job_files(dir, JobSpec{});
    for (const char* name : {"TG.CFG", "LABEL.TMP", "ICON.TMP"}) ::chmod(dir.file(name).c_str(), 0644);
    const ProgramForAnyone escpb("escpb");
    // env hands TG_LPT1 to the driver under the nobody account.
    const auto r = run_program("/usr/sbin/runuser", {"-u", "nobody", "--", "/usr/bin/env", "TG_LPT1=" + device, escpb.path(), "x"}, in(dir));
    expect_run_error_report(r, 5);
    EXPECT_NE(r.err.find("sudo usermod -aG lp $USER"), std::string::npos) << r.err;
}

TEST(DriverFrame, ProgressOnATerminalOverwritesItselfInPlace) {
    TempDir dir;
    JobSpec s;
    s.copies = 2;
    write_job_files(dir, s);
    const auto run = run_on_terminal(bin("escph"), {"x"}, in(dir), "");
    EXPECT_EQ(run.result.exit_code, 0);
    // Each count is wrapped in save-cursor and restore-cursor, with a move to row 7, column 64,
    // between them. Every copy's count therefore lands on the same spot, and no newline is
    // written.
    EXPECT_EQ(run.result.out, "\x1b" "7\x1b[7;64H  1 of 2\x1b" "8\x1b" "7\x1b[7;64H  2 of 2\x1b" "8");
    EXPECT_TRUE(run.canonical_after);
}

TEST(DriverFrame, AKeyTypedOnTheTerminalStopsPrintingAndStaysTyped) {
    TempDir dir;
    JobSpec s;
    s.copies = 3;
    write_job_files(dir, s);
    // The key is typed before the run. No copy's progress appears, the terminal is back in
    // canonical mode, and the key can still be read afterwards.
    const auto run = run_on_terminal(bin("escpg"), {"x"}, in(dir), "k");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.out, "");
    EXPECT_TRUE(run.canonical_after);
    EXPECT_EQ(run.unread_after, "k");
}

TEST(DriverFrame, TerminalModeComesBackWhenTheRunIsKilled) {
    TempDir dir;
    JobSpec s;
    // A job this large cannot fit in a pipe, so the writes block once sleep leaves the pipe
    // unread.
    s.copies = 32767;
    write_job_files(dir, s);
    for (const int sig : {SIGTERM, SIGQUIT}) {
        // The port command never reads, so the driver blocks mid-run.
        const auto run = run_on_terminal(bin("escpa"), {"x"}, in(dir, {{"TG_LPT1", "|sleep 5"}}), "", 300, sig);
        // The run is expected to end with 128 plus the signal number, with the terminal mode
        // restored even so.
        EXPECT_EQ(run.result.exit_code, 128 + sig);
        EXPECT_TRUE(run.canonical_after) << "after signal " << sig;
    }
}

TEST(DriverFrame, TheLargestCopyCountPrintsExactlyThatMany) {
    TempDir dir;
    JobSpec s;
    s.print_all = false;
    s.copies = 32767;
    write_job_files(dir, s);
    EXPECT_EQ(run_program(bin("escsgfx"), {"x"}, in(dir)).exit_code, 0);
    JobSpec one = s;
    one.copies = 1;
    // The size of one copy comes from a one-copy render minus the 13-byte prologue. For example, a
    // 113-byte single render makes copy 100 and expects 13 + 32767 × 100 = 3276713 bytes.
    const std::size_t prologue = 13, copy = render_bytes("escsgfx", one).size() - prologue;
    EXPECT_EQ(dir.read("LPT1.PRN").size(), prologue + 32767 * copy);
}

// The programs the build makes and the driver table are one list.
TEST(DriverFrame, EveryBuiltDriverHasARowAndEveryRowARenderer) {
    std::vector<std::string> built;
    std::string names = TG_DRIVER_NAMES;
    // The loop splits the comma list, including its last item. For "escpa,escpb" (11 characters),
    // at=0 gives comma=5 and "escpa". Then at=6 finds no comma, so comma is clamped to 11 and
    // gives "escpb". Then at=12 ends the loop.
    for (std::size_t at = 0, comma; at <= names.size(); at = comma + 1) {
        comma = std::min(names.find(',', at), names.size());
        built.push_back(names.substr(at, comma - at));
    }
    std::vector<std::string> rows;
    for (const auto& d : tg::all_drivers()) {
        rows.emplace_back(d.name);
        EXPECT_NE(tg::make_renderer(d, tg::Job{}), nullptr) << d.name;
    }
    // Comparing the vectors also requires both lists to be in the same order.
    EXPECT_EQ(built, rows);
}

// A driver's stream begins with an opening its dialect's row names, so that
// tgview knows it by its first bytes.
TEST(DriverFrame, EveryDriversStreamBeginsAsItsDialectSays) {
    for (const auto& d : tg::all_drivers()) {
        // Blank and full jobs are both checked, so the opening does not depend on PRINT_ALL.
        for (const bool blank : {false, true}) {
            EXPECT_EQ(tg::dialect_of_opening(render_bytes(std::string(d.name), {.print_all = !blank})), d.dialect) << d.name;
        }
    }
}

// The table's FONT meanings hold for the renderers: on every driver two FONT
// values print the same bytes exactly when the table gives them one meaning.
TEST(DriverFrame, FontMeaningsInTheTableAreWhatTheRenderersPrint) {
    for (const auto& d : tg::all_drivers()) {
        // Six FONT values give 15 unordered pairs. The bytes must match exactly when the two table
        // entries are equal, and differ otherwise.
        for (int a = 0; a < 6; ++a) {
            for (int b = a + 1; b < 6; ++b) {
                const bool same = (*d.fonts)[std::size_t(a)] == (*d.fonts)[std::size_t(b)];
                EXPECT_EQ(render_bytes(std::string(d.name), {.font = Byte(a)}) == render_bytes(std::string(d.name), {.font = Byte(b)}), same)
                    << d.name << ": FONT " << a << " and " << b;
            }
        }
    }
    // The text the table renders must list escpa and escpc through escph together as one entry.
    EXPECT_NE(tg::font_table("").find("escpa, escpc-escph"), std::string::npos) << tg::font_table("");
}

// The manual pages install beside the programs and format without warnings.
TEST(ManualPages, InstallAndFormatCleanly) {
    TempDir dir;
    const std::string build = std::string(TG_BIN_DIR) + "/..";
    // The build tree one level above TG_BIN_DIR is installed under the temporary prefix.
    ASSERT_EQ(run_program("/usr/bin/cmake", {"--install", build, "--prefix", dir.path()}).exit_code, 0);
    for (const std::string program : {"escpa", "escsgfx", "2TG", "pixform", "tgjob", "tgview", "tglib", "tgmerge", "tgicon"}) {
        EXPECT_TRUE(dir.exists("bin/" + program)) << program;
        EXPECT_TRUE(dir.exists("share/man/man1/" + program + ".1")) << program;
    }
    for (const std::string page : {"tagwell-drivers.1", "tagwell-tools.1"}) {
        // -ww turns on every groff warning, -z discards the formatted output and -man selects the
        // man macros. Any text on standard error fails the page.
        const auto r = run_program("/usr/bin/groff", {"-ww", "-z", "-man", dir.file("share/man/man1/" + page)});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "") << page;
    }
}

// --help and --version alone answer and touch nothing; any other word is the argument.
TEST(DriverFrame, HelpAndVersionTouchNothing) {
    TempDir dir;
    const auto help = run_program(bin("pclcolor"), {"--help"}, in(dir));
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("PCL colour printer"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("TG_LPT1"), std::string::npos);
    const auto version = run_program(bin("escpa"), {"--version"}, in(dir));
    EXPECT_EQ(version.out, "escpa (Tagwell companion programs) 1.0\n");
    // Neither answer may create anything in the folder.
    EXPECT_EQ(dir.names(), std::vector<std::string>{});
    expect_run_error_report(run_program(bin("escpa"), {"--help", "x"}, in(dir)), 2);  // TG.CFG is missing
}
