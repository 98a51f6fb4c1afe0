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
#include <future>
#include <thread>

#include "fixtures.h"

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
        for (int i = 0; i < 200 && !accepts_connections(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
