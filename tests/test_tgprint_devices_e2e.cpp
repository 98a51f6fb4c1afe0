// tgprint's file device, used as someone with a say in a printer's device
// URI, or with a way to put a link into the output folder, would use it:
// nothing is written outside the output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "private_tgprint.h"

using namespace tgtest;
namespace fs = std::filesystem;

namespace {

// Whether the server's log says `text` within a generous while.
bool logged(const TempDir& dir, const std::string& text) {
    for (int tenth = 0; tenth < 300; ++tenth) {
        if (dir.read("tgprint.log").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

// PAPPL keeps 255 bytes of a device URI's path: a URI whose first 255 bytes
// name a folder outside the output folder, and whose rest walks back in,
// passed a check of the whole path and was then printed into that folder.
// Refused devices are refused with the reason.
TEST(TgprintDevices, FileUrisThatLeadOutOfTheOutputFolderOnTheWayAreRefused) {
    TempDir dir;
    PrivateTgprint server(dir);
    std::string outside = dir.file("outside/");
    outside += std::string(255 - outside.size(), 'a');
    fs::create_directories(outside);
    const struct {
        std::string uri, why;
    } cases[] = {
        {"file://" + outside + "/../../out/long.prn", "255 bytes long at most"},
        {"file://" + dir.file("outside/../out/dots.prn"), "may not name . or .."},
        {"file://" + dir.file("outside/plain.prn"), "file devices may only write inside " + dir.file("out")},
        {"lpt://1", "tgprint has no device of its kind"},
    };
    // The one who adds the printer is told why, not only the log.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto added = server.tgprint({"add", "-d", "refused", "-m", "escpa", "-v", c.uri});
        EXPECT_NE(added.exit_code, 0);
        EXPECT_NE(added.err.find(c.why), std::string::npos) << added.err;
        EXPECT_TRUE(logged(dir, c.why));
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
    EXPECT_EQ(server.tgprint({"printers"}).out.find("refused"), std::string::npos);
}

// A link put into the output folder once the printer is there, in place of
// its file or of a folder on the way to it, is not followed: the job waits,
// and nothing is written where the link leads.
TEST(TgprintDevices, ALinkInTheOutputFolderIsNotFollowed) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    for (const std::string replaced : {"sub/labels.prn", "sub"}) {
        SCOPED_TRACE(replaced);
        TempDir dir;
        PrivateTgprint server(dir);
        fs::create_directories(dir.file("out/sub"));
        dir.write("out/sub/labels.prn", "");
        fs::create_directories(dir.file("elsewhere"));
        dir.write("elsewhere/labels.prn", "kept");
        ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpa", "-v", server.device("sub/labels.prn")}).exit_code, 0);
        fs::remove_all(dir.file("out/" + replaced));
        fs::create_symlink(dir.file(replaced == "sub" ? "elsewhere" : "elsewhere/labels.prn"), dir.file("out/" + replaced));
        dir.write("list.csv", "Ann Example,12 High Street\n");
        ASSERT_EQ(server.submit("labels", "list.csv", "text/csv").exit_code, 0);
        EXPECT_TRUE(logged(dir, "is not a"));
        const std::string waiting = server.finished_state("labels", 1, std::chrono::seconds(1)).state;
        EXPECT_TRUE(waiting == "pending" || waiting == "processing") << waiting;
        EXPECT_EQ(dir.read("elsewhere/labels.prn"), "kept");
    }
}
