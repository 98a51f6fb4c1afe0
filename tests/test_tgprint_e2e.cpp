// tgprint as a client sees it: a private server on a free port with its own
// folders, a printer with a file device, and jobs sent with CUPS's ipptool.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "platform/user_folders.h"

using namespace tgtest;

namespace {

// The whole answer to a plain HTTP GET of `path`, asked in the language a
// browser would send; "" when nothing answers.
std::string http_get(int port, const std::string& path, const std::string& language = "en-GB") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
                                    "\r\nAccept-Language: " + language + "\r\nConnection: close\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return answer;
}

// The status line of a GET of `path`, or "" when nothing answers.
std::string http_status(int port, const std::string& path) {
    const std::string answer = http_get(port, path);
    return answer.substr(0, answer.find("\r\n"));
}

// The value ipptool shows after `label`, to the end of its line.
std::string value_of(const std::string& out, const std::string& label) {
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return "";
    const std::size_t from = at + label.size();
    return out.substr(from, out.find('\n', from) - from);
}

// An ipptool test of one `operation` on the printer: the attributes every
// request carries, then `more` (attributes, FILE, STATUS, DISPLAY).
std::string ipp_request(const std::string& name, const std::string& operation, const std::string& more) {
    return "{\n NAME \"" + name + "\"\n OPERATION " + operation + "\n GROUP operation-attributes-tag\n"
           " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
           " ATTR uri printer-uri $uri\n" + more + "}\n";
}

const std::string PRINT_JOB = ipp_request("Print a file", "Print-Job",
                                          " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                                          " FILE $filename\n STATUS successful-ok\n");
// The same, with the label settings as job attributes.
const std::string PRINT_JOB_WITH_SETTINGS =
    ipp_request("Print a file", "Print-Job",
                " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                " GROUP job-attributes-tag\n ATTR integer tagwell-font 2\n ATTR integer tagwell-copies 2\n ATTR keyword tagwell-header yes\n"
                " FILE $filename\n STATUS successful-ok\n");
// Every attribute of the printer: no requested-attributes at all.
const std::string ALL_PRINTER_ATTRIBUTES = ipp_request("All printer attributes", "Get-Printer-Attributes", " STATUS successful-ok\n");
const std::string JOB_STATE = ipp_request("Job state", "Get-Job-Attributes",
                                          " ATTR integer job-id $ENV[JOB]\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-state-message\n");

class PrivateTgprint {
public:
    explicit PrivateTgprint(const TempDir& dir) : dir_(dir), port_([] {
          int port = 0;
          ::close(listen_on_free_port(port));
          return port;
      }()) {
        dir.write("print-job.test", PRINT_JOB);
        dir.write("print-job-with-settings.test", PRINT_JOB_WITH_SETTINGS);
        dir.write("job-state.test", JOB_STATE);
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const char* v : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) ::setenv(v, dir.path().c_str(), 1);
            const std::string port = "port=" + std::to_string(port_), spool = "spool-directory=" + dir.file("spool"),
                              state = "state-file=" + dir.file("tgprint.state"), log = "log-file=" + dir.file("tgprint.log"),
                              icons = "icon-directory=" + dir.file("icons");
            ::execl(bin("tgprint").c_str(), "tgprint", "server", "-o", port.c_str(), "-o", "listen=localhost", "-o", spool.c_str(), "-o",
                    state.c_str(), "-o", log.c_str(), "-o", icons.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && http_status(port_, "/").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~PrivateTgprint() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    std::string printer_uri(const std::string& name) const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name; }

    RunResult tgprint(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"-u", "ipp://localhost:" + std::to_string(port_)});
        RunOptions o;
        o.cwd = dir_.path();
        o.env = {{"HOME", dir_.path()}, {"XDG_RUNTIME_DIR", dir_.path()}};
        return run_program(bin("tgprint"), args, o);
    }
    RunResult submit(const std::string& printer, const std::string& file, const std::string& format,
                     const std::string& how = "print-job.test") const {
        RunOptions o;
        o.cwd = dir_.path();
        o.env = {{"FORMAT", format}};
        return run_program("/usr/bin/ipptool", {"-t", "-f", file, printer_uri(printer), how}, o);
    }
    // The job's state and its message, waiting until it is done (completed,
    // aborted or canceled) or the patience runs out.
    struct JobState {
        std::string state, message;
    };
    JobState finished_state(const std::string& printer, int job, std::chrono::seconds patience = std::chrono::seconds(10)) const {
        RunOptions o;
        o.cwd = dir_.path();
        o.env = {{"JOB", std::to_string(job)}};
        JobState j;
        for (const auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
            const std::string out = run_program("/usr/bin/ipptool", {"-tv", printer_uri(printer), "job-state.test"}, o).out;
            j = {value_of(out, "job-state (enum) = "), value_of(out, "job-state-message (textWithoutLanguage) = ")};
            if (j.state == "completed" || j.state == "aborted" || j.state == "canceled") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return j;
    }

private:
    const TempDir& dir_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace

TEST(Tgprint, ListsPicturesAndRawJobsReachTheDeviceAsTheToolsMakeThem) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_NE(http_status(server.port(), "/"), "") << dir.read("tgprint.log");
    dir.write("labels.prn", "");
    const auto added = server.tgprint({"add", "-d", "labels", "-m", "pclraster", "-v", "file://" + dir.file("labels.prn")});
    ASSERT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(http_status(server.port(), "/"), "HTTP/1.1 200 OK");
    EXPECT_EQ(http_status(server.port(), "/labels"), "HTTP/1.1 200 OK");
    // The label settings under names a user understands, in any English.
    for (const char* language : {"en-GB", "en-US", "en"}) {
        const std::string settings = http_get(server.port(), "/labels/printing", language);
        for (const char* name : {"Font or colour", "Labels across", "Icon on every label"}) {
            EXPECT_NE(settings.find(name), std::string::npos) << language << ": " << name;
        }
    }

    dir.write("list.csv", "Ann Example,12 High Street,Springfield\n\"Bob M\xc3\xbcller\",\"Flat 2, Mill Lane\",Town\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "pclraster", "-o", "want-list.prn", "list.csv"}).exit_code, 0);
    const ICON_TYPE icon = random_icon(9);
    dir.write("icon.pbm", icon_as_pbm(icon));
    dir.write("one.csv", "\"\"\n");
    dir.write("icon.ICN", packed_icon_file(icon));
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "pclraster", "-i", "icon.ICN", "-o", "want-picture.prn", "one.csv"}).exit_code, 0);
    dir.write("raw.prn", "\x1b*t75R raw bytes \x01\x02");
    ASSERT_EQ(run_in(dir, bin("tgicon"), {"icon.pbm", "icon.png"}).exit_code, 0);

    struct Case {
        std::string file, format, want;
    } cases[] = {
        {"list.csv", "text/csv", dir.read("want-list.prn")},
        {"icon.png", "image/png", dir.read("want-picture.prn")},
        {"raw.prn", "application/vnd.cups-raw", dir.read("raw.prn")},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        dir.write("labels.prn", "");
        const auto sent = server.submit("labels", c.file, c.format);
        ASSERT_EQ(sent.exit_code, 0) << sent.out;
        EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
        EXPECT_EQ(dir.read("labels.prn"), c.want);
    }

    // The label settings as job attributes: font, copies of each label, a header row.
    dir.write("labels.prn", "");
    dir.write("named.csv", "name,street\nAnn,High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "pclraster", "-f", "2", "-n", "2", "--header", "-o", "want-named.prn", "named.csv"}).exit_code, 0);
    ASSERT_EQ(server.submit("labels", "named.csv", "text/csv", "print-job-with-settings.test").exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
    EXPECT_EQ(dir.read("labels.prn"), dir.read("want-named.prn"));

    // A bad list: the job ends aborted with the reason, and nothing reaches the device.
    dir.write("labels.prn", "");
    dir.write("bad.csv", "Ann," + std::string(45, 'x') + "\n");
    ASSERT_EQ(server.submit("labels", "bad.csv", "text/csv").exit_code, 0);
    const auto bad = server.finished_state("labels", ++job);
    EXPECT_EQ(bad.state, "aborted");
    EXPECT_NE(bad.message.find("at most 40 characters"), std::string::npos) << bad.message;
    EXPECT_EQ(dir.read("labels.prn"), "");
}

// Spool, state and icons stay in the user's own folders, even without HOME:
// never in a folder other users can write to.
TEST(Tgprint, KeepsItsFilesInTheUsersFolders) {
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    const std::string home = account->pw_dir;
    struct Case {
        const char *xdg, *home, *want;
    } cases[] = {
        {"/srv/state", "/home/ann", "/srv/state/tgprint"},
        {nullptr, "/home/ann", "/home/ann/.local/state/tgprint"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/tgprint"},
        {nullptr, nullptr, nullptr},
        {nullptr, "", nullptr},
        {nullptr, "relative", nullptr},
    };
    for (const auto& c : cases) {
        c.xdg ? ::setenv("XDG_STATE_HOME", c.xdg, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(tg::user_folder("XDG_STATE_HOME", "/.local/state", "tgprint"), c.want ? c.want : home + "/.local/state/tgprint")
            << (c.home ? c.home : "(no HOME)");
    }
}

// A printer that cannot be reached keeps its job: not printed, not lost, and
// printed when the printer is back (PAPPL tries the device again).
TEST(Tgprint, AJobForAPrinterThatCannotBeOpenedWaitsForIt) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    std::filesystem::create_directory(dir.file("port"));
    dir.write("port/labels.prn", "");
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpa", "-v", "file://" + dir.file("port/labels.prn")}).exit_code, 0);
    std::filesystem::remove_all(dir.file("port"));
    dir.write("list.csv", "Ann Example,12 High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpa", "-o", "want.prn", "list.csv"}).exit_code, 0);
    ASSERT_EQ(server.submit("labels", "list.csv", "text/csv").exit_code, 0);
    for (int i = 0; i < 100 && dir.read("tgprint.log").find("Unable to open device") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string waiting = server.finished_state("labels", 1, std::chrono::seconds(1)).state;
    EXPECT_TRUE(waiting == "pending" || waiting == "processing") << waiting;

    std::filesystem::create_directory(dir.file("port"));
    dir.write("port/labels.prn", "");
    EXPECT_EQ(server.finished_state("labels", 1, std::chrono::seconds(30)).state, "completed");
    EXPECT_EQ(dir.read("port/labels.prn"), dir.read("want.prn"));
}

// The IPP conformance tests that come with ipptool, as far as they apply to a
// label printer: their results are shown, not required.
TEST(Tgprint, ConformanceTestsOfIpptool) {
    if (::access("/usr/share/cups/ipptool/ipp-everywhere.test", R_OK) != 0) GTEST_SKIP() << "ipptool's tests are not installed";
    TempDir dir;
    PrivateTgprint server(dir);
    dir.write("labels.prn", "");
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", "file://" + dir.file("labels.prn")}).exit_code, 0);
    dir.write("list.csv", "Ann,Street\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a printer up for a second at least
    for (const std::string suite : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
        const auto r = run_program("/usr/bin/ipptool", {"-I", "-t", "-f", dir.file("list.csv"), server.printer_uri("labels"), suite});
        std::size_t passed = 0, failed = 0;
        for (std::size_t at = 0; (at = r.out.find("[PASS]", at)) != std::string::npos; ++at) ++passed;
        for (std::size_t at = 0; (at = r.out.find("[FAIL]", at)) != std::string::npos; ++at) ++failed;
        std::cout << suite << ": " << passed << " of " << passed + failed << " checks pass\n";
        EXPECT_GT(passed, 0u) << suite;
    }
    // Asked again and again, the printer answers with the same attributes,
    // each once.
    dir.write("all-attributes.test", ALL_PRINTER_ATTRIBUTES);
    std::string answer;
    for (int i = 0; i < 3; ++i) answer = run_program("/usr/bin/ipptool", {"-tv", server.printer_uri("labels"), dir.file("all-attributes.test")}).out;
    EXPECT_NE(answer.find("[PASS]"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Duplicate"), std::string::npos) << answer;
}
