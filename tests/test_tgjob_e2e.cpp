#include <gtest/gtest.h>

#include "fixtures.h"

using namespace tgtest;
using namespace tg;

namespace {

RunResult tgjob(const TempDir& dir, std::vector<std::string> args) {
    RunOptions o;
    o.cwd = dir.path();
    return run_program(bin("tgjob"), args, o);
}

std::string packed_icon_file(const ICON_TYPE& icon) {
    PACKED_ICON_TYPE p;
    PACK_ICON(icon, p);
    return p.encode();
}

}  // namespace

TEST(Tgjob, WritesTheJobRecords) {
    const ICON_TYPE icon = icon_with({{1, 1}, {25, 30}, {50, 50}});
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
        if (!c.icon_name.empty()) want.THELABEL.ICON.assign(c.icon_name);
        EXPECT_EQ(dir.read("TG.CFG"), want.CNF.encode()) << c.args[0];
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
    };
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
