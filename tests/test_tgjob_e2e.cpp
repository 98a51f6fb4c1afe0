/*
 * Runs tgjob and the printer drivers as programs on job files in a temporary folder. tgjob writes
 * TG.CFG, LABEL.TMP and ICON.TMP, and each test compares them with the records the fixtures build
 * or with what a driver prints from them. Any rejected input must exit with code 2, give one line
 * on stderr, and leave the earlier job's files byte for byte. The later tests break a rewrite in
 * several ways: a kill at each step, a file size limit, a reader running alongside, and failed
 * renames. After each, one whole job must remain, either the old one or the new one.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "fixtures.h"
#include "shared/job_folder.h"

using namespace tgtest;
using namespace tg;

namespace {

// Runs tgjob with the temporary folder as its working directory.
RunResult tgjob(const TempDir& dir, std::vector<std::string> args) { return run_in(dir, bin("tgjob"), args); }

}  // namespace

TEST(Tgjob, WritesTheJobRecords) {
    const ICON_TYPE icon = icon_with({{1, 1}, {25, 30}, {50, 50}});
    // Each case gives tgjob's arguments, the job it should write, the icon name the label should
    // carry, and the driver that must print it. "-p 2" is stored as port '1'. "A-LONG-NAME.ICN" is
    // cut to its first 8 characters, with its folder and extension dropped. "--blank" turns
    // print_all off.
    struct Case {
        std::vector<std::string> args;
        JobSpec job;
        std::string icon_name;
        const char* driver;
    } cases[] = {
        {{"Ann", "Street"}, [] { JobSpec s; s.with_icon = false; s.lines = {"Ann", "Street"}; return s; }(), "", "escpa"},
        {{"-n", "3", "-p", "2", "-f", "2", "-i", "pics/ROSE.ICN", "a", "b", "c", "d", "e", "f"},
         [&] { JobSpec s; s.copies = 3; s.port = '1'; s.font = 2; s.icon = icon; s.lines = {"a", "b", "c", "d", "e", "f"}; return s; }(),
         "ROSE", "escpb"},
        {{"--across", "2", "--copies=4", "--icon", "pics/A-LONG-NAME.ICN", "--font", "255", std::string(40, 'x')},
         [&] { JobSpec s; s.copies = 4; s.across = 2; s.font = 255; s.icon = icon; s.lines = {std::string(40, 'x')}; return s; }(),
         "A-LONG-N", "pclraster2"},
        {{"--blank", "-n", "5"}, [] { JobSpec s; s.copies = 5; s.print_all = false; return s; }(), "", "escsgfx"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ::mkdir(dir.file("pics").c_str(), 0755);
        dir.write("pics/ROSE.ICN", packed_icon_file(icon));
        dir.write("pics/A-LONG-NAME.ICN", packed_icon_file(icon));
        const auto r = tgjob(dir, c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        Job want = make_job(c.job);
        // The expected label gets the icon file's name as the case gives it, which make_job is not
        // told.
        if (!c.icon_name.empty()) want.THELABEL.ICON.assign(c.icon_name);
        EXPECT_EQ(dir.read("TG.CFG"), want.CNF.encode()) << c.args[0];
        // LABEL.TMP is written only when every label is printed, and ICON.TMP only when an icon
        // was given.
        EXPECT_EQ(dir.exists("LABEL.TMP"), c.job.print_all);
        if (c.job.print_all) {
            EXPECT_EQ(dir.read("LABEL.TMP"), want.THELABEL.encode());
        }
        EXPECT_EQ(dir.exists("ICON.TMP"), !c.icon_name.empty());
        if (!c.icon_name.empty()) {
            EXPECT_EQ(dir.read("ICON.TMP"), icon.encode());
        }

        RunOptions o;
        o.cwd = dir.path();
        // Both ports write to one file, so whichever port the job names, the output equals lpt1's
        // bytes followed by lpt2's.
        o.env = {{"TG_LPT1", dir.file("out.prn")}, {"TG_LPT2", dir.file("out.prn")}};
        ASSERT_EQ(run_program(bin(c.driver), {"x"}, o).exit_code, 0);
        const auto printed = render(c.driver, want);
        EXPECT_EQ(dir.read("out.prn"), printed.lpt1 + printed.lpt2) << c.driver;
    }
}

TEST(Tgjob, WritesIntoAnotherFolder) {
    TempDir dir;
    ::mkdir(dir.file("job").c_str(), 0755);
    ASSERT_EQ(tgjob(dir, {"-C", "job", "hello"}).exit_code, 0);
    EXPECT_TRUE(dir.exists("job/TG.CFG"));
    EXPECT_FALSE(dir.exists("TG.CFG"));
}

TEST(Tgjob, BadInputChangesNothing) {
    // Among the cases, copies must lie in 1..32767, the font in 0..255, and across must not be 0.
    // Text is limited to 6 lines of 40 characters. Bytes must be valid UTF-8 and map into code
    // page 437. Eleven 0xC3 lead bytes with no continuation bytes are invalid.
    struct Case {
        std::vector<std::string> args;
        std::string names;
    } cases[] = {
        {{std::string(41, 'x')}, "xxxx"},
        {{"1", "2", "3", "4", "5", "6", "7"}, "\"7\""},
        {{"-n", "0"}, "--copies"},
        {{"-n", "32768"}, "--copies"},
        {{"-n", "ten"}, "--copies"},
        {{"-f", "256"}, "--font"},
        {{"-f", "-1"}, "--font"},
        {{"-p", "3"}, "--port"},
        {{"-a", "0"}, "--across"},
        {{"-i", "missing.ICN"}, "missing.ICN"},
        {{"-i", "short.ICN"}, "short.ICN"},
        {{"-C", "no-such-folder"}, "no-such-folder"},
        {{"--blank", "line"}, "--blank"},
        {{"--bogus"}, "--bogus"},
        {{"-n"}, "-n"},
        {{"Zo\u00eb \u20ac"}, "\u20ac"},                 // the euro sign is not in code page 437
        {{"\xff\xfe"}, "UTF-8"},
        {{std::string(20, 'x') + std::string(11, '\xc3') + std::string(10, 'y')}, "UTF-8"},
        {{std::string(37, 'x') + "\u00e9\u00e9\u00e9\u00e9"}, "41"},  // 41 characters, not 45 bytes
    };
    // A 349-byte icon, one short of the 350 an icon file needs, is refused with code 2. A valid
    // 350-byte icon then gives a job whose three files every case must leave unchanged.
    TempDir dir;
    dir.write("short.ICN", std::string(349, '\0'));
    ASSERT_EQ(tgjob(dir, {"-i", "short.ICN", "-n", "2", "keep"}).exit_code, 2);
    dir.write("ok.ICN", std::string(350, '\x01'));
    ASSERT_EQ(tgjob(dir, {"-i", "ok.ICN", "-n", "2", "keep"}).exit_code, 0);
    const std::string cfg = dir.read("TG.CFG"), label = dir.read("LABEL.TMP"), icon = dir.read("ICON.TMP");
    for (const auto& c : cases) {
        const auto r = tgjob(dir, c.args);
        EXPECT_EQ(r.exit_code, 2) << c.names;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
        EXPECT_EQ(dir.read("TG.CFG"), cfg);
        EXPECT_EQ(dir.read("LABEL.TMP"), label);
        EXPECT_EQ(dir.read("ICON.TMP"), icon);
    }
}

TEST(Tgjob, StoresUtf8TextInTheLabelCharacterTable) {
    TempDir dir;
    // The limit counts characters, not bytes, so 40 characters in 44 bytes are accepted.
    const std::string forty = std::string(36, 'x') + "\u00e9\u00fc\u00df\u00a3";  // 40 characters, 44 bytes
    ASSERT_EQ(tgjob(dir, {"Zo\u00eb M\u00fcller", "Stra\u00dfe 5", forty, "\u2554\u2550\u2557"}).exit_code, 0);
    const LABEL_TYPE label = LABEL_TYPE::decode(dir.read("LABEL.TMP"));
    // Each UTF-8 character becomes its single code page 437 byte: ë is 0x89, ü 0x81, ß 0xE1, and
    // the box corners and line are C9 CD BB.
    EXPECT_EQ(label.ADDRESS[0].text(), "Zo\x89 M\x81ller");
    EXPECT_EQ(label.ADDRESS[1].text(), "Stra\xe1" "e 5");
    EXPECT_EQ(label.ADDRESS[2].text(), std::string(36, 'x') + "\x82\x81\xe1\x9c");
    EXPECT_EQ(label.ADDRESS[3].text(), "\xc9\xcd\xbb");
}

// A job is replaced as one change: whatever step a rewrite is killed at,
// the next reader finds the old job or the new one, whole, and the next
// writer leaves nothing of the killed one behind.
namespace {
// Counts calls down from kill_at. The child sets this as after_job_step, so the process is killed
// on call number kill_at.
int steps_left = 0;
void kill_at_the_last_step() {
    if (--steps_left == 0) ::raise(SIGKILL);
}
}  // namespace

TEST(Tgjob, AJobRewriteKilledAtAnyStepLeavesOneWholeJob) {
    // Every byte of the old job is 'o' and every byte of the new one 'n', so a file's first byte
    // shows which job it belongs to.
    const std::vector<JobFile> old_job = {{"LABEL.TMP", std::string(256, 'o')}, {"TG.CFG", std::string(47, 'o')}};
    const std::vector<JobFile> new_job = {{"LABEL.TMP", std::string(256, 'n')}, {"TG.CFG", std::string(47, 'n')}};
    for (int kill_at = 1;; ++kill_at) {
        TempDir dir;
        replace_job_files(dir.path(), old_job, ErrorSite{0, 0});
        // The rewrite runs in a forked child, so SIGKILL ends only the child and this process can
        // inspect what is left.
        const pid_t child = ::fork();
        if (child == 0) {
            steps_left = kill_at;
            after_job_step = kill_at_the_last_step;
            replace_job_files(dir.path(), new_job, ErrorSite{0, 0});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        {
            // Under the read lock, TG.CFG and LABEL.TMP must come from the same job.
            const JobReadLock reading(dir.path(), ErrorSite{0, 0});
            EXPECT_EQ(dir.read("TG.CFG")[0], dir.read("LABEL.TMP")[0]) << "killed at step " << kill_at;
        }
        // A later complete rewrite must leave exactly the two job files, with nothing left over
        // from the killed run.
        replace_job_files(dir.path(), old_job, ErrorSite{0, 0});
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"LABEL.TMP", "TG.CFG"})) << "killed at step " << kill_at;
        // A normal exit means kill_at is beyond the last step, so every step has now been tried.
        if (WIFEXITED(status)) break;  // the rewrite has fewer steps than this
        // Stops the loop if the child keeps being killed.
        ASSERT_LT(kill_at, 20);
    }
}

TEST(Tgjob, AFailedRewriteLeavesTheOldJobAndNoTemporaryFile) {
    TempDir dir;
    dir.write("ok.ICN", std::string(350, '\x01'));
    ASSERT_EQ(tgjob(dir, {"-n", "3", "-i", "ok.ICN", "old"}).exit_code, 0);
    const std::string cfg = dir.read("TG.CFG"), label = dir.read("LABEL.TMP"), icon = dir.read("ICON.TMP");
    // ICON.TMP (2500 bytes) goes past the limit; the one-line message does not.
    RunOptions o;
    o.cwd = dir.path();
    // "ulimit -f 1" caps the size of files the process may write. The 2500-byte ICON.TMP cannot be
    // written under it, so tgjob must fail with code 1 and keep the earlier job.
    const auto r = run_program("/bin/sh", {"-c", "ulimit -f 1; exec " + bin("tgjob") + " -n 4 -i ok.ICN new"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("TG.CFG"), cfg);
    EXPECT_EQ(dir.read("LABEL.TMP"), label);
    EXPECT_EQ(dir.read("ICON.TMP"), icon);
    // No temporary file is left beside the job files.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"ICON.TMP", "LABEL.TMP", "TG.CFG", "ok.ICN"}));
}

// A driver reading while tgjob rewrites the job never prints half of one
// job and half of the other.
TEST(Tgjob, ADriverNeverReadsAMixOfTwoJobs) {
    TempDir dir;
    ASSERT_EQ(tgjob(dir, {"-n", "1", "one"}).exit_code, 0);
    // The writer alternates job "one" with 1 copy and job "two" with 2 copies, 150 times each. The
    // reader runs escsgfx 300 times, each into its own file.
    const std::string writer = "i=0; while [ $i -lt 150 ]; do " + bin("tgjob") + " -n 1 one; " + bin("tgjob") +
                               " -n 2 two; i=$((i+1)); done";
    const std::string reader = "i=0; while [ $i -lt 300 ]; do TG_LPT1=out$i.prn " + bin("escsgfx") + " x >/dev/null; i=$((i+1)); done";
    RunOptions o;
    o.cwd = dir.path();
    const auto r = run_program("/bin/sh", {"-c", "(" + writer + ") & (" + reader + "); wait"}, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string one = render_bytes("escsgfx", [] { JobSpec s; s.with_icon = false; s.lines = {"one"}; return s; }());
    const std::string two = render_bytes("escsgfx", [] { JobSpec s; s.with_icon = false; s.copies = 2; s.lines = {"two"}; return s; }());
    int mixes = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string printed = dir.read("out" + std::to_string(i) + ".prn");
        // Any output that matches neither whole job counts as a mix.
        mixes += printed != one && printed != two;
    }
    EXPECT_EQ(mixes, 0);
}

// A rename that fails once the change is decided (a failing disk) is
// reported, never a job half in place: tgjob fails, a driver prints
// nothing, and the first run after the fault puts the new job in place.
TEST(Tgjob, ARenameThatFailsLeavesTheNewJobWaitingAndNothingPrinted) {
    // Runs the command under strace, failing the rename call whose number `fault` names.
    const auto under_fault = [](const std::string& fault, const std::string& command) {
        return "exec strace -f -o /dev/null -e trace=rename -e inject=rename:" + fault + " " + command;
    };
    JobSpec new_job;
    new_job.copies = 3;
    new_job.icon = icon_with({{2, 2}});
    new_job.lines = {"new line"};
    // The first rename puts the commit mark in place; the three job files follow.
    for (const int failing : {2, 3, 4}) {
        TempDir dir;
        // The old job uses an all-black icon and other copies and text, so its output cannot be
        // mistaken for the new job's.
        dir.write("OLD.ICN", packed_icon_file(all_black_icon()));
        dir.write("NEW.ICN", packed_icon_file(new_job.icon));
        ASSERT_EQ(tgjob(dir, {"-n", "2", "-i", "OLD.ICN", "old line"}).exit_code, 0);
        RunOptions o;
        o.cwd = dir.path();
        o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // the leak checker cannot work under strace
        const auto write = run_program("/bin/sh", {"-c", under_fault("error=EIO:when=" + std::to_string(failing),
                                                                     bin("tgjob") + " -n 3 -i NEW.ICN 'new line'")}, o);
        EXPECT_EQ(write.exit_code, 1) << failing;
        EXPECT_NE(write.err.find("Input/output error"), std::string::npos) << write.err;

        // With its first rename also failing, escpa stops with code 5 and writes no LPT1.PRN.
        const auto stuck = run_program("/bin/sh", {"-c", under_fault("error=EIO:when=1", bin("escpa") + " x")}, o);
        EXPECT_EQ(stuck.exit_code, 5) << failing;
        EXPECT_NE(stuck.out.find("Runtime error 005"), std::string::npos) << stuck.out;
        EXPECT_NE(stuck.err.find("Input/output error"), std::string::npos) << stuck.err;
        EXPECT_FALSE(dir.exists("LPT1.PRN")) << failing;

        // A run without faults prints the new job. Afterwards the folder holds only the job files,
        // the print and the two icon files.
        ASSERT_EQ(run_in(dir, bin("escpa"), {"x"}).exit_code, 0);
        EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("escpa", new_job)) << failing;
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"ICON.TMP", "LABEL.TMP", "LPT1.PRN", "NEW.ICN", "OLD.ICN", "TG.CFG"}));
    }
}

// A failure of the mark's own rename, before anything is decided, leaves
// the earlier job in place and printable.
TEST(Tgjob, AFailedCommitMarkLeavesTheEarlierJob) {
    TempDir dir;
    ASSERT_EQ(tgjob(dir, {"-n", "2", "old line"}).exit_code, 0);
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};  // the leak checker cannot work under strace
    const auto write = run_program(
        "/bin/sh", {"-c", "exec strace -f -o /dev/null -e trace=rename -e inject=rename:error=EIO:when=1 " + bin("tgjob") + " new"}, o);
    EXPECT_EQ(write.exit_code, 1);
    ASSERT_EQ(run_in(dir, bin("escpa"), {"x"}).exit_code, 0);
    JobSpec old_job;
    old_job.copies = 2;
    old_job.with_icon = false;
    old_job.lines = {"old line"};
    EXPECT_EQ(dir.read("LPT1.PRN"), render_bytes("escpa", old_job));
    // The old job had no icon, so no ICON.TMP exists.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"LABEL.TMP", "LPT1.PRN", "TG.CFG"}));
}
