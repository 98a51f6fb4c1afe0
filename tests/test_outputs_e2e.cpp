// Every program that writes a file: into devices and fifos, and under a
// file-size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "fixtures.h"

using namespace tgtest;
using namespace tg;

namespace {

// A folder with what every writer reads: an icon, a library, a stream.
void write_inputs(const TempDir& dir) {
    dir.write("in.ICN", packed_icon_file(all_black_icon()));
    dir.write("LIB.DAT", std::string(3 * 572, '\x5a'));
    dir.write("in.prn", render_bytes("escpc", JobSpec{}));
}

struct Writer {
    std::string program;
    std::vector<std::string> args;  // "@" stands for the output's name
    std::string suffix;             // what the program adds to the name
};

const Writer WRITERS[] = {
    {"pixform", {"T", "in.ICN", "@"}, ""},
    {"pixform", {"U", "in.ICN", "@"}, ""},
    {"2TG", {"PS", "LIB", "1", "S", "@"}, ".ICN"},
    {"tgview", {"-o", "@", "in.prn"}, ""},
    {"tglib", {"sheet", "PS", "LIB", "-o", "@"}, ""},
};

std::vector<std::string> with_output(const Writer& w, const std::string& name) {
    std::vector<std::string> args = w.args;
    std::replace(args.begin(), args.end(), std::string("@"), name);
    return args;
}

std::string shell_words(const std::string& program, const std::vector<std::string>& args) {
    std::string line = "exec " + bin(program);
    for (const auto& a : args) line += " '" + a + "'";
    return line;
}

}  // namespace

TEST(Outputs, DevicesAndFifosAreWrittenNotReplaced) {
    for (const auto& w : WRITERS) {
        SCOPED_TRACE(w.program + " " + w.args[0]);
        TempDir dir;
        write_inputs(dir);
        ASSERT_EQ(::symlink("/dev/null", dir.file("null" + w.suffix).c_str()), 0);
        RunOptions o;
        o.cwd = dir.path();
        EXPECT_EQ(run_program(bin(w.program), with_output(w, "null"), o).exit_code, 0);
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));

        ASSERT_EQ(::mkfifo(dir.file("fifo" + w.suffix).c_str(), 0600), 0);
        const auto r = run_program("/bin/sh", {"-c", "cat 'fifo" + w.suffix + "' > got & " + shell_words(w.program, with_output(w, "fifo")) + " >/dev/null"}, o);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(::lstat(dir.file("fifo" + w.suffix).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        // The reader may still be copying.
        wait_until([&] { return !dir.read("got").empty(); }, std::chrono::seconds(1));
        EXPECT_FALSE(dir.read("got").empty());
        EXPECT_EQ(dir.names(),
                  (std::vector<std::string>{"LIB.DAT", "fifo" + w.suffix, "got", "in.ICN", "in.prn", "null" + w.suffix}));
    }
}

// Past a file-size limit a write fails like a full disk: the usual message
// and exit code, never the signal, and no temporary file left behind.
TEST(Outputs, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
    for (const auto& w : WRITERS) {
        SCOPED_TRACE(w.program + " " + w.args[0]);
        TempDir dir;
        write_inputs(dir);
        const auto before = dir.names();
        RunOptions o;
        o.cwd = dir.path();
        // Only the writer runs under the limit; its messages go through a pipe.
        const auto r = run_program("/bin/sh", {"-c", "(ulimit -f 0; " + shell_words(w.program, with_output(w, "out")) + ") 2>&1 | cat"}, o);
        EXPECT_EQ(r.err, "");
        const bool dos_report = w.program == "2TG";
        if (dos_report) {
            EXPECT_NE(r.out.find("Runtime error 101"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("too large"), std::string::npos) << r.out;
        }
        EXPECT_EQ(dir.names(), before);
    }
}

TEST(Outputs, ADriverPastAFileSizeLimitReportsAFullDisk) {
    TempDir dir;
    JobSpec s;
    s.copies = 50;
    write_job_files(dir, s);
    RunOptions o;
    o.cwd = dir.path();
    const auto r = run_program("/bin/sh", {"-c", "(ulimit -f 8; exec " + bin("escpb") + " x) 2>&1 | cat"}, o);
    EXPECT_NE(r.out.find("Runtime error 101"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("too large"), std::string::npos) << r.out;
}
