// Printing through a CUPS raw queue, as the README tells: a private cupsd
// on a free port with its own configuration, a raw queue whose device is a
// socket this test listens on, and a driver whose port is "|lp ...".
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "drivers/frame.h"
#include "fixtures.h"
#include "private_tgprint.h"

using namespace tgtest;

namespace {

// Everything one connection to `fd` sends, or what came within `limit`.
std::string receive_one_connection(int fd, std::chrono::seconds limit) {
    timeval t{limit.count(), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    const int c = ::accept(fd, nullptr, nullptr);
    std::string data;
    if (c < 0) return data;
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    char buffer[65536];
    for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;) data.append(buffer, std::size_t(n));
    ::close(c);
    return data;
}

class PrivateCupsd {
public:
    explicit PrivateCupsd(const TempDir& dir) {
        int probe = listen_on_free_port(port_);
        ::close(probe);
        const std::string root = dir.path();
        for (const char* sub : {"spool", "tmp", "cache", "state", "ppd"}) ::mkdir((root + "/" + sub).c_str(), 0755);
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/tmp").c_str(), 01777);  // the filters run as CUPS's own user
        dir.write("cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port_) +
                                    "\nLogLevel warn\nDefaultAuthType None\nWebInterface No\nBrowsing Off\n"
                                    "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                    "<Location /admin>\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        dir.write("cups-files.conf", "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root +
                                         "/tmp\nCacheDir " + root + "/cache\nStateDir " + root + "/state\nErrorLog " + root +
                                         "/error_log\nAccessLog " + root + "/access_log\nPageLog " + root +
                                         "/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSystemGroup root\n");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (root + "/cupsd.conf").c_str(), "-s", (root + "/cups-files.conf").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        wait_until([this] { return accepts_connections(port_); }, std::chrono::seconds(10));
    }
    ~PrivateCupsd() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    bool running() const { return accepts_connections(port_); }

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace

TEST(Cups, ARawQueueWithASocketDevicePrintsTheDriversBytes) {
    if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::access("/usr/lib/cups/backend/socket", X_OK) != 0) {
        GTEST_SKIP() << "CUPS is not installed (scripts/setup.sh installs it)";
    }
    TempDir cups, job;
    PrivateCupsd cupsd(cups);
    ASSERT_TRUE(cupsd.running()) << cups.read("error_log");
    int printer_port = 0;
    const int printer = listen_on_free_port(printer_port);
    ASSERT_GE(printer, 0);
    auto received = std::async(std::launch::async, receive_one_connection, printer, std::chrono::seconds(60));

    const auto admin = run_program("/usr/sbin/lpadmin", {"-h", cupsd.server(), "-p", "labels", "-E", "-v",
                                                         "socket://127.0.0.1:" + std::to_string(printer_port), "-m", "raw"});
    ASSERT_EQ(admin.exit_code, 0) << admin.err;
    JobSpec s;
    s.copies = 3;
    write_job_files(job, s);
    RunOptions o;
    o.cwd = job.path();
    o.env = {{"TG_LPT1", "|lp -h " + cupsd.server() + " -d labels -o raw"}};
    const auto printed = run_program(bin("escpb"), {"x"}, o);
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_EQ(received.get(), render_bytes("escpb", s)) << cups.read("error_log");
    ::close(printer);
}

// An address list a desktop sends through its everywhere queue that cannot
// print: the desktop's job shows the printer's refusal instead of going
// on as printed. (CUPS's IPP backend puts its own words for a refused
// document, "Unable to add document to print job."; tgprint's reason is in
// its answer, which CUPS logs, and in the job on tgprint's side.)
TEST(Cups, AListThatCannotPrintShowsTheRefusalOnTheDesktop) {
    if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::access("/usr/lib/cups/backend/ipp", X_OK) != 0) {
        GTEST_SKIP() << "CUPS is not installed (scripts/setup.sh installs it)";
    }
    TempDir cups, work;
    PrivateCupsd cupsd(cups);
    ASSERT_TRUE(cupsd.running()) << cups.read("error_log");
    PrivateTgprint server(work);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const auto queue = run_program("/usr/sbin/lpadmin", {"-h", cupsd.server(), "-p", "labels", "-E", "-v", server.printer_uri("labels"), "-m", "everywhere"});
    ASSERT_EQ(queue.exit_code, 0) << queue.err << cups.read("error_log");
    work.write("bad.csv", "Ann," + std::string(61, 'x') + "\n");
    const auto sent = run_program("/usr/bin/lp", {"-h", cupsd.server(), "-d", "labels", "-o", "raw", work.file("bad.csv")});
    ASSERT_EQ(sent.exit_code, 0) << sent.err;
    const auto there = server.finished_state("labels", 1, std::chrono::seconds(60));
    EXPECT_EQ(there.state, "aborted");
    EXPECT_NE(there.message.find("at most 40 characters"), std::string::npos) << there.message;
    std::string said;
    wait_until(
        [&] {
            said = run_program("/usr/bin/lpstat", {"-h", cupsd.server(), "-l", "-W", "all", "-o", "labels"}).out;
            return said.find("Unable to add document") != std::string::npos || said.find("not accepted") != std::string::npos;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(said.find("Unable to add document") != std::string::npos || said.find("not accepted") != std::string::npos) << said;
}

namespace {

// A PBM of a black box twice as wide as high, in a white margin.
std::string box_pbm() {
    std::string pbm = "P1\n60 40\n";
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 60; ++x) pbm += (x >= 10 && x < 50 && y >= 10 && y < 30) ? "1 " : "0 ";
        pbm += "\n";
    }
    return pbm;
}

}  // namespace

// A desktop shares a tgprint printer the standard way: a queue made with
// lpadmin -m everywhere against it. A picture, a text file and a PDF sent
// with lp come out on the label through the dialect's graphics, the shape
// kept, and the job is completed in both servers.
TEST(Cups, AnEverywhereQueuePrintsPicturesTextAndPdfOnLabels) {
    if (::access("/usr/sbin/cupsd", X_OK) != 0 || ::access("/usr/lib/cups/filter/pdftopdf", X_OK) != 0 ||
        ::access("/usr/bin/ps2pdf", X_OK) != 0 || ::access("/usr/bin/pnmtopng", X_OK) != 0) {
        GTEST_SKIP() << "CUPS, its filters, Ghostscript or netpbm are not installed (scripts/setup.sh installs them)";
    }
    TempDir cups, work;
    PrivateCupsd cupsd(cups);
    ASSERT_TRUE(cupsd.running()) << cups.read("error_log");
    PrivateTgprint server(work);
    work.write("box.pbm", box_pbm());
    ASSERT_EQ(run_in(work, "/bin/sh", {"-c", "pnmtopng box.pbm > box.png"}).exit_code, 0);
    // A page the shape of a label, the box in its middle.
    work.write("box.ps", "%!PS\n<< /PageSize [320 160] >> setpagedevice\n60 30 moveto 200 0 rlineto 0 100 rlineto -200 0 rlineto closepath fill showpage\n");
    ASSERT_EQ(run_in(work, "/usr/bin/ps2pdf", {"box.ps", "box.pdf"}).exit_code, 0);
    work.write("letter.txt", "Ann Example\n12 High Street\nSpringfield\n");
    for (const char* driver : {"escpa", "pclraster", "escsgfx"}) {
        SCOPED_TRACE(driver);
        ASSERT_TRUE(server.add_file_printer(driver, driver));
        const auto queue = run_program("/usr/sbin/lpadmin", {"-h", cupsd.server(), "-p", driver, "-E", "-v", server.printer_uri(driver), "-m", "everywhere"});
        ASSERT_EQ(queue.exit_code, 0) << queue.err << cups.read("error_log");
        int job = 0;
        for (const char* file : {"box.png", "letter.txt", "box.pdf"}) {
            SCOPED_TRACE(file);
            work.write("out/" + std::string(driver) + ".prn", "");
            const auto sent = run_program("/usr/bin/lp", {"-h", cupsd.server(), "-d", driver, work.file(file)});
            ASSERT_EQ(sent.exit_code, 0) << sent.err;
            const auto state = server.finished_state(driver, ++job, std::chrono::seconds(60));
            EXPECT_EQ(state.state, "completed") << state.message << cups.read("error_log") << work.read("tgprint.log");
            wait_until([&] { return run_program("/usr/bin/lpstat", {"-h", cupsd.server(), "-o", driver}).out.empty(); }, std::chrono::seconds(10));
            const auto done = run_program("/usr/bin/lpstat", {"-h", cupsd.server(), "-W", "completed", "-o", driver});
            EXPECT_NE(done.out.find(std::string(driver) + "-"), std::string::npos) << done.out;
            const Extent e = drawn_extent(work.read("out/" + std::string(driver) + ".prn"));
            EXPECT_GT(e.width, 0.2) << "nothing drawn";
            if (std::string(file) != "letter.txt") {
                EXPECT_NEAR(e.width / e.height, 2.0, 0.1) << e.width << " x " << e.height;
            }
        }
    }
}
