// Who may do what on a tgprint server, tried as an attacker would: from a
// second host (a network namespace of the test's own), as a second local
// account, with documents and jobs beyond the limits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "private_tgprint.h"

using namespace tgtest;

namespace {

// Pages of the web interface that administer the server. From the server's own machine each
// answers; from another host each is refused.
const std::string PAGES[] = {"/config", "/logs", "/logfile.txt", "/security", "/addprinter", "/labels/delete", "/labels/printing",
                             "/labels/cancelall"};

// ipptool fills $ENV[WHO] and $ENV[JOB] from the environment of each run, so one test file serves
// every sender and job id.
const std::string CANCEL_JOB = ipp_request("Cancel", "Cancel-Job", " ATTR integer job-id $ENV[JOB]\n ATTR name requesting-user-name $ENV[WHO]\n");
const std::string GET_JOBS = ipp_request("Jobs", "Get-Jobs",
                                         " ATTR name requesting-user-name $ENV[WHO]\n ATTR keyword which-jobs all\n"
                                         " ATTR keyword requested-attributes job-id,job-name\n");
const std::string PAUSE_PRINTER = ipp_request("Pause", "Pause-Printer", " ATTR name requesting-user-name $ENV[WHO]\n");
// The job name is the sender's name plus "-secret". Finding that text in a listing shows whose job
// names were seen.
const std::string NAMED_JOB = ipp_request("Print", "Print-Job",
                                          " ATTR name requesting-user-name $ENV[WHO]\n ATTR name job-name \"$ENV[WHO]-secret\"\n"
                                          " ATTR mimeMediaType document-format text/csv\n FILE $filename\n");

// Sets the web interface's password from the machine itself, as the
// Security page's form does; what the page then says.
std::string set_password(const PrivateTgprint& server, const std::string& ns, const std::string& password, const std::string& old = "") {
    // The Security page is fetched first because the post must carry the session token found on
    // it.
    const std::string page = "http://localhost:" + std::to_string(server.port()) + "/security";
    // An old password is also sent as admin's HTTP login, since the page asks for it once a
    // password is set.
    const std::vector<std::string> login = old.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-u", "admin:" + old};
    std::vector<std::string> get = {"-s", page};
    get.insert(get.begin(), login.begin(), login.end());
    const std::string form = run_in_namespace(ns, "/usr/bin/curl", get).out;
    const std::size_t at = form.find("name=\"session\" value=\"");
    // "no form" covers a page that comes back without the form, as with a wrong login.
    if (at == std::string::npos) return "no form";
    // 22 is the length of name="session" value=", so the token runs from there to the next quote.
    const std::string token = form.substr(at + 22, form.find('"', at + 22) - at - 22);
    std::vector<std::string> post = {"-s", "--data-urlencode", "session=" + token, "--data-urlencode", "old_password=" + old,
                                     "--data-urlencode", "new_password=" + password, "--data-urlencode", "new_password2=" + password, page};
    post.insert(post.begin(), login.begin(), login.end());
    const std::string answer = run_in_namespace(ns, "/usr/bin/curl", post).out;
    const std::size_t banner = answer.find("<div class=\"banner\">");
    // 20 is the length of <div class="banner">. The banner's text up to the next tag is returned,
    // or the whole answer when there is no banner.
    return banner == std::string::npos ? answer : answer.substr(banner + 20, answer.find('<', banner + 20) - banner - 20);
}

}  // namespace

TEST(TgprintAccess, FromAnotherHostOnlyPrintingAndOnesOwnJobs) {
    TestNetwork net;
    if (!net.usable()) GTEST_SKIP() << "needs root and network namespaces";
    TempDir dir;
    // The server runs in the namespace net.server(); net.other_host() is a second namespace
    // reaching it at SERVER_ADDRESS.
    PrivateTgprint server(dir, {}, net.server());
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    // A printer that never takes the bytes keeps its jobs waiting.
    ASSERT_EQ(server.tgprint({"add", "-d", "stuck", "-m", "escpc", "-v", "socket://127.0.0.1:9"}).exit_code, 0);
    const std::string here = "http://localhost:" + std::to_string(server.port()),
                      remote = "://" + std::string(TestNetwork::SERVER_ADDRESS) + ":" + std::to_string(server.port());
    for (const auto& page : PAGES) {
        SCOPED_TRACE(page);
        // From the machine itself every page answers, /logfile.txt with 206, partial content.
        EXPECT_EQ(curl_status(net.server(), here + page), page == "/logfile.txt" ? "206" : "200");
        // From the other host, https gives 403 and plain http anything but success; only / gives
        // 200.
        EXPECT_EQ(curl_status(net.other_host(), "https" + remote + page), "403");
        EXPECT_NE(curl_status(net.other_host(), "http" + remote + page), "200");
    }
    EXPECT_EQ(curl_status(net.other_host(), "http" + remote + "/"), "200");

    dir.write("cancel.test", CANCEL_JOB);
    dir.write("jobs.test", GET_JOBS);
    dir.write("pause.test", PAUSE_PRINTER);
    dir.write("named.test", NAMED_JOB);
    dir.write("list.csv", "Ann Example,12 High Street\n");
    // tgmerge's own output for the same list is the reference the server's CSV job must reproduce.
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "-o", "want.prn", "list.csv"}).exit_code, 0);
    const auto from_remote = [&](const std::string& printer, const std::string& test, const std::string& who, int job = 0) {
        // ipptool runs from the other host with the list as its document and WHO and JOB in its
        // environment; -tv prints the whole response, where the status is read.
        return server.ipptool(printer, test, {"-tv", "-f", "list.csv"}, {{"WHO", who}, {"JOB", std::to_string(job)}}, net.other_host()).out;
    };
    // Printing is everyone's.
    const std::string printed = from_remote("labels", "named.test", "alice");
    EXPECT_EQ(status_code(printed), "successful-ok") << printed << dir.read("tgprint.log");
    // This is job 1. The cancel tests below use id 2, the first of alice's jobs on stuck.
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
    // Administration is not.
    EXPECT_NE(status_code(from_remote("labels", "pause.test", "alice")), "successful-ok");

    // A job is its sender's: others can neither cancel it nor see its name.
    for (int i = 0; i < 2; ++i) {
        // These jobs stay waiting on stuck, so they can still be listed and cancelled below.
        const std::string sent = from_remote("stuck", "named.test", "alice");
        ASSERT_EQ(status_code(sent), "successful-ok") << sent << dir.read("tgprint.log");
    }
    // Bob may not cancel job 2, which is alice's; alice may, at the end.
    EXPECT_EQ(status_code(from_remote("stuck", "cancel.test", "bob", 2)), "client-error-forbidden");
    const std::string bobs_view = from_remote("stuck", "jobs.test", "bob");
    EXPECT_EQ(status_code(bobs_view), "successful-ok");
    // Bob's listing succeeds but shows no job name containing alice-secret.
    EXPECT_EQ(bobs_view.find("alice-secret"), std::string::npos) << bobs_view;
    EXPECT_NE(from_remote("stuck", "jobs.test", "alice").find("alice-secret"), std::string::npos);
    EXPECT_EQ(status_code(from_remote("stuck", "cancel.test", "alice", 2)), "successful-ok");
}

TEST(TgprintAccess, WithAPasswordTheOwnerAdministersFromAnywhereOverHttps) {
    TestNetwork net;
    if (!net.usable()) GTEST_SKIP() << "needs root and network namespaces";
    TempDir dir;
    const std::string password = "Label5Printer";
    const std::string remote = "https://" + std::string(TestNetwork::SERVER_ADDRESS) + ":";
    {
        PrivateTgprint server(dir, {}, net.server());
        // The first password needs no old one; a weak one is refused with the rules spelled out.
        EXPECT_EQ(set_password(server, net.server(), "weak"), "A password needs eight characters or more, with a small letter, a capital and a digit.");
        ASSERT_EQ(set_password(server, net.server(), "Old5Password"), "Password changed.");
        EXPECT_EQ(set_password(server, net.server(), password, "Old5Passwort"), "no form");  // the page needs the password now
        ASSERT_EQ(set_password(server, net.server(), password, "Old5Password"), "Password changed.");
        // Without remote administration turned on, the password is no key from afar.
        EXPECT_EQ(curl_status(net.other_host(), remote + std::to_string(server.port()) + "/config", {"-u", "admin:" + password}), "403");
    }
    EXPECT_EQ(dir.read("tgprint.state").find(password), std::string::npos);  // kept hashed
    // remote-admin=yes opens the admin pages to the other host over https, behind the password.
    PrivateTgprint server(dir, {"remote-admin=yes"}, net.server());
    const std::string page = remote + std::to_string(server.port()) + "/config";
    // No login and a wrong one both get 401; only the right password gets 200.
    EXPECT_EQ(curl_status(net.other_host(), page), "401");
    EXPECT_EQ(curl_status(net.other_host(), page, {"-u", "admin:wrong" + password}), "401");
    EXPECT_EQ(curl_status(net.other_host(), page, {"-u", "admin:" + password}), "200");
    // Once a password is set, the machine itself needs it too.
    const std::string here = "http://localhost:" + std::to_string(server.port()) + "/config";
    // From the machine itself, over plain http, the password is now needed too.
    EXPECT_EQ(curl_status(net.server(), here), "401");
    EXPECT_EQ(curl_status(net.server(), here, {"-u", "admin:" + password}), "200");
}

TEST(TgprintAccess, FileDevicesStayInsideTheOutputFolder) {
    TempDir dir;
    dir.write("elsewhere.prn", "kept");
    std::filesystem::create_directory(dir.file("out"));
    // A link inside out/ that points outside it.
    ASSERT_EQ(::symlink(dir.file("elsewhere.prn").c_str(), dir.file("out/link.prn").c_str()), 0);
    PrivateTgprint server(dir);
    struct Case {
        std::string uri;
        bool allowed;
    } cases[] = {
        {"file://" + dir.file("elsewhere.prn"), false},
        {"file://" + dir.file("out/link.prn"), false},
        {"file://" + dir.file("out/../elsewhere.prn"), false},
        {"file:///etc/passwd", false},
        {"file://" + dir.file("not-there.prn"), false},
        {server.device("labels.prn"), true},
        {server.device("made-for-it.prn"), true},  // missing: made
    };
    // labels.prn exists in out/ before its device is added; made-for-it.prn does not, and is
    // expected to be created.
    dir.write("out/labels.prn", "");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        const std::string name = "p" + std::to_string(++n);
        // Added from the command line, each case must succeed exactly when allowed.
        EXPECT_EQ(server.tgprint({"add", "-d", name, "-m", "escpa", "-v", c.uri}).exit_code == 0, c.allowed);
        // The web interface's form, as a browser on the machine posts it.
        const std::string page = "http://localhost:" + std::to_string(server.port()) + "/addprinter";
        // The session token is taken from /config and posted to /addprinter. Web printers are
        // named w plus the case's name, so the two paths' results can be told apart.
        const std::string form = run_program("/usr/bin/curl", {"-s", "http://localhost:" + std::to_string(server.port()) + "/config"}).out;
        const std::size_t at = form.find("name=\"session\" value=\"");
        ASSERT_NE(at, std::string::npos) << form;
        const std::string token = form.substr(at + 22, form.find('"', at + 22) - at - 22);
        run_program("/usr/bin/curl", {"-s", "-o", "/dev/null", "--data-urlencode", "session=" + token, "--data-urlencode",
                                      "printer_name=w" + name, "--data-urlencode", "driver_name=escpa", "--data-urlencode",
                                      "device_uri=" + c.uri, page});
        const std::string printers = server.tgprint({"printers"}).out;
        // The form gives no exit code, so the printer list shows whether it was taken.
        EXPECT_EQ(printers.find("w" + name) != std::string::npos, c.allowed) << printers;
    }
    // No refused device may have written to elsewhere.prn or made not-there.prn.
    EXPECT_EQ(dir.read("elsewhere.prn"), "kept");
    EXPECT_FALSE(dir.exists("not-there.prn"));
    EXPECT_TRUE(dir.exists("out/made-for-it.prn"));

    // Without an output folder, no file device at all.
    TempDir other;
    // output-directory= with nothing after it leaves the server without an output folder. Even a
    // device inside out/ is then refused, and the log says file devices are off.
    PrivateTgprint closed(other, {"output-directory="});
    other.write("out/labels.prn", "");
    EXPECT_NE(closed.tgprint({"add", "-d", "labels", "-m", "escpa", "-v", closed.device("labels.prn")}).exit_code, 0);
    EXPECT_NE(other.read("tgprint.log").find("file devices are off"), std::string::npos);
}

TEST(TgprintAccess, AnotherLocalAccountCannotReachTheServersOwnSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    TempDir dir;
    // 0711: other accounts may pass through the folder but not list it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec |
                                                 std::filesystem::perms::group_exec);
    PrivateTgprint server(dir);
    const std::string socket = dir.path() + "/tgprint/tgprint.sock";
    ASSERT_TRUE(std::filesystem::exists(socket));
    // As "nobody": the socket's folder is closed, and the commands send the
    // account to the server's owner instead of starting a server of their own.
    const auto probe = run_program("/usr/sbin/runuser", {"-u", "nobody", "--", "/bin/sh", "-c", "test -w " + socket + " && echo open"});
    EXPECT_EQ(probe.out, "");
    const ProgramForAnyone tgprint("tgprint");
    // HOME=/nonexistent leaves the account no home folder. The command exits 1, naming root as
    // tgprint's owner.
    const auto asked = run_program("/usr/sbin/runuser", {"-u", "nobody", "--", "/usr/bin/env", "HOME=/nonexistent", tgprint.path(), "printers"});
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_NE(asked.err.find("tgprint belongs to root; ask its owner"), std::string::npos) << asked.err;
}

TEST(TgprintAccess, DocumentsAndJobsWithinLimits) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed";
    TempDir dir;
    // A document may hold 1 MB, and a sender may have two jobs at once.
    PrivateTgprint server(dir, {"max-document-mb=1", "max-user-jobs=2"});
    ASSERT_EQ(server.tgprint({"add", "-d", "stuck", "-m", "escpc", "-v", "socket://127.0.0.1:9"}).exit_code, 0);
    dir.write("named.test", NAMED_JOB);
    // 2 << 20 bytes is 2 MiB, twice the limit.
    dir.write("big.csv", std::string(2 << 20, 'x'));
    dir.write("list.csv", "Ann\n");
    const auto send = [&](const std::string& file, const std::string& who) {
        return status_code(server.ipptool("stuck", "named.test", {"-tv", "-f", file}, {{"WHO", who}}).out);
    };
    EXPECT_NE(send("big.csv", "alice"), "successful-ok");
    // No file in the spool may reach 1 MiB, so the refused document was not kept whole.
    for (const auto& f : std::filesystem::directory_iterator(dir.file("spool"))) {
        EXPECT_LT(f.file_size(), 1u << 20) << f.path();
    }
    // stuck never takes the bytes, so both jobs stay open and a third exceeds max-user-jobs.
    EXPECT_EQ(send("list.csv", "alice"), "successful-ok");
    EXPECT_EQ(send("list.csv", "alice"), "successful-ok");
    EXPECT_NE(send("list.csv", "alice"), "successful-ok");
    // The limit is the machine's, whatever name it gives.
    EXPECT_NE(send("list.csv", "bob"), "successful-ok");
}

// Finished jobs beyond the number kept are forgotten, oldest first, with
// their thumbnails and their lines in the state, within seconds: a printer
// that prints one job after another holds no more than it keeps.
TEST(TgprintAccess, FinishedJobsBeyondTheNumberKeptAreForgottenOldestFirst) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed";
    TempDir dir;
    PrivateTgprint server(dir, {"keep-jobs=2"});
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("named.test", NAMED_JOB);
    dir.write("list.csv", "Ann\n");
    // The first word of each line of tgprint jobs is a job id. The ids are joined with a space
    // after each, newest first as the expected strings show.
    const auto listed = [&] {
        std::string ids;
        std::istringstream lines(server.tgprint({"jobs", "-d", "labels"}).out);
        for (std::string line; std::getline(lines, line);) ids += line.substr(0, line.find(' ')) + " ";
        return ids;
    };
    const auto wait_for_jobs = [&](const std::string& want) {
        std::string ids;
        // Forgetting is not immediate, so the list is polled for up to 60 seconds until it holds
        // exactly the two newest.
        wait_until([&] { return (ids = listed()) == want; }, std::chrono::seconds(60));
        return ids;
    };
    // Two rounds of six jobs, 1 to 6 and then 7 to 12; after each only "6 5 " and then "12 11 "
    // may remain.
    for (const int last : {6, 12}) {
        for (int job = last - 5; job <= last; ++job) {
            ASSERT_EQ(status_code(server.ipptool("labels", "named.test", {"-tv", "-f", dir.file("list.csv")}, {{"WHO", "alice"}}).out), "successful-ok") << job;
        }
        // The round's last job must complete before the list is checked.
        ASSERT_EQ(server.finished_state("labels", last).state, "completed");
        const std::string newest = std::to_string(last) + " " + std::to_string(last - 1) + " ";
        EXPECT_EQ(wait_for_jobs(newest), newest);
    }
    std::size_t thumbnails = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("spool"))) {
        thumbnails += entry.path().filename().string().find("-thumb.") != std::string::npos;
    }
    // At most four thumbnail files may remain in the spool.
    EXPECT_LE(thumbnails, 4u);
    // The state file is read after the server stops: job 12 must be in it and job 10 gone.
    ASSERT_TRUE(server.stop());
    const std::string state = dir.read("tgprint.state");
    EXPECT_NE(state.find(" id=\"12\""), std::string::npos) << state;
    EXPECT_EQ(state.find(" id=\"10\""), std::string::npos) << state;
}

namespace {

// A printer at the other end of a socket that takes every byte and keeps
// none: the device of a long job.
class DiscardingPrinter {
public:
    // Members start in declaration order. port_ is 0 when listen_on_free_port(port_) runs for fd_,
    // and the thread starts only once fd_ holds the listening socket. The thread serves one
    // connection at a time, reading into a 64 KiB buffer until the peer closes or a read fails,
    // and it stops when accept fails.
    DiscardingPrinter() : fd_(listen_on_free_port(port_)), reader_([this] {
          for (int client; (client = ::accept(fd_, nullptr, nullptr)) >= 0;) {
              char buffer[1 << 16];
              while (::read(client, buffer, sizeof buffer) > 0) {
              }
              ::close(client);
          }
      }) {}
    // shutdown is there to make the blocked accept fail, so the loop ends and join can return.
    ~DiscardingPrinter() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        reader_.join();
    }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

private:
    int port_ = 0;
    int fd_;
    std::thread reader_;
};

}  // namespace

// A list job takes the document's size in memory and a little more, whatever
// its shape: an address-book export of many columns, or one record of
// millions of tiny fields.
TEST(TgprintAccess, ListJobsStayWithinMemory) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the server's";
#endif
    TempDir dir;
    DiscardingPrinter device;
    PrivateTgprint server(dir);
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", device.uri()}).exit_code, 0);
    std::string header, row;
    // 92 column names, and a row with every third field empty; the row repeats until the file
    // passes 20 MiB.
    for (int c = 1; c <= 92; ++c) header += (c > 1 ? "," : "") + std::string("Column ") + std::to_string(c);
    for (int c = 1; c <= 92; ++c) row += (c > 1 ? "," : "") + std::string(c % 3 == 0 ? "" : "Field text");
    std::string wide = header + "\n";
    while (wide.size() < (20u << 20)) wide += row + "\n";
    dir.write("wide.csv", wide);
    std::string tiny;
    tiny.reserve(20u << 20);
    while (tiny.size() < (20u << 20)) tiny += "a,";
    dir.write("tiny.csv", tiny + "a\n");
    // VmRSS before the jobs is the baseline, and VmHWM is the peak resident size since start, both
    // in kilobytes.
    const long before = kilobytes(server.pid(), "VmRSS");
    ASSERT_GT(before, 0);
    int job = 0;
    for (const std::string file : {"wide.csv", "tiny.csv"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(server.submit("labels", file, "text/csv").exit_code, 0);
        // The jobs are numbered 1 and 2 in order, and each has up to 120 seconds to finish.
        const auto state = server.finished_state("labels", ++job, std::chrono::seconds(120));
        EXPECT_EQ(state.state, file == "wide.csv" ? "completed" : "aborted") << state.message;
        // The peak may rise less than 40 MiB above the baseline, against documents of about 20
        // MiB.
        EXPECT_LT(kilobytes(server.pid(), "VmHWM") - before, 40 * 1024);
    }
}

// A raster job of thousands of black label pages, a few hundred kilobytes as
// sent, makes tens of megabytes of printer bytes: they gather on disk, not in
// the server's memory.
TEST(TgprintAccess, RasterJobsOfManyPagesStayWithinMemory) {
    if (::access("/usr/bin/ipptool", X_OK) != 0 || ::access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "ipptool or Ghostscript is not installed";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own memory hides the server's";
#endif
    TempDir dir;
    DiscardingPrinter device;
    PrivateTgprint server(dir);
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", device.uri()}).exit_code, 0);
    // Ghostscript draws 4000 pages as PWG raster at 240 dpi, each a black rectangle over the whole
    // 338 by 60 point page.
    ASSERT_EQ(run_in(dir, "/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r240x240", "-dDEVICEWIDTHPOINTS=338",
                                          "-dDEVICEHEIGHTPOINTS=60", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sOutputFile=black.pwg", "-c",
                                          "1 1 4000 { pop 0 0 338 60 rectfill showpage } for"})
                  .exit_code,
              0);
    const long before = kilobytes(server.pid(), "VmRSS");
    ASSERT_GT(before, 0);
    ASSERT_EQ(server.submit("labels", "black.pwg", "image/pwg-raster").exit_code, 0);
    const auto state = server.finished_state("labels", 1, std::chrono::seconds(120));
    EXPECT_EQ(state.state, "completed") << state.message;
    // Here the peak may grow less than 24 MiB.
    EXPECT_LT(kilobytes(server.pid(), "VmHWM") - before, 24 * 1024);
}

// Finished jobs leave nothing in the spool folder, also across a restart.
TEST(TgprintAccess, FinishedJobsLeaveNoSpoolFiles) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed";
    TempDir dir;
    dir.write("list.csv", "Ann\n");
    // One sender sends them all, faster than the printer prints them.
    const std::vector<std::string> roomy = {"max-jobs=2000", "max-user-jobs=2000"};
    {
        PrivateTgprint server(dir, roomy);
        ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
        ASSERT_EQ(server.tgprint({"add", "-d", "stuck", "-m", "escpc", "-v", "socket://127.0.0.1:9"}).exit_code, 0);
        // ipptool takes the printer's URI, then one test file name per request.
        std::vector<std::string> args = {"-t", "-f", "list.csv"};
        const auto many = [&](const std::string& printer, int count) {
            std::vector<std::string> tests(std::size_t(count), "print-job.test");
            std::vector<std::string> all = args;
            all.push_back(server.printer_uri(printer));
            all.insert(all.end(), tests.begin(), tests.end());
            RunOptions o;
            o.cwd = dir.path();
            o.env = {{"WHO", "test"}, {"FORMAT", "text/csv"}};
            return run_program("/usr/bin/ipptool", all, o);
        };
        // What matters is what the jobs leave behind: a request the busy
        // server turns away is no fault here, so the jobs taken are counted.
        const auto taken = [](const RunResult& r) {
            int passed = 0;
            // Each [PASS] in ipptool's output is one request taken; at steps past the match so it
            // is not counted twice.
            for (std::size_t at = 0; (at = r.out.find("[PASS]", at)) != std::string::npos; ++at) ++passed;
            return passed;
        };
        const int printed = taken(many("labels", 960));
        ASSERT_GT(printed, 900);
        ASSERT_GT(taken(many("stuck", 40)), 30);  // a sender may have 50 jobs waiting
        // Waits up to 60 seconds for job number printed to complete.
        EXPECT_EQ(server.finished_state("labels", printed, std::chrono::seconds(60)).state, "completed");
        dir.write("cancel-all.test", ipp_request("Cancel all", "Cancel-Jobs", " STATUS successful-ok\n"));
        // Cancel-Jobs ends the jobs held on stuck before the server stops at the end of the block.
        ASSERT_EQ(server.ipptool("stuck", "cancel-all.test", {"-t"}).exit_code, 0);
    }
    // A fresh server on the same folder, so what it leaves after a restart is what gets counted.
    PrivateTgprint again(dir, roomy);
    std::vector<std::string> left;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("spool"))) {
        // Thumbnail files are left out; only other spool files count.
        if (f.path().filename().string().find("-thumb.") == std::string::npos) left.push_back(f.path().filename());
    }
    // Only the one job the stuck printer holds open may keep its document
    // (jobs still listed keep a small picture of their first labels).
    EXPECT_LE(left.size(), 2u) << (left.empty() ? "" : left.front());
}
