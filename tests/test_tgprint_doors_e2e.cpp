// What a request can do to a tgprint server, tried as an attacker would:
// texts with line feeds in every name, documents cut short in their first
// bytes, uploads reset mid-document beside page loads, the owner's
// operations and page actions from another host, foreign Host names, and
// one machine posing as many senders.
#include <gtest/gtest.h>
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "private_tgprint.h"
#include "tgprint/request_table.h"

using namespace tgtest;

namespace {

using namespace std::chrono_literals;

// The IPP status text that ipptool reported and the job id it printed; atoi gives 0 when the reply
// holds no job-id number.
struct Sent {
    std::string status;
    int job = 0;
};

// A Print-Job of `bytes` in `format`, with more operation attributes given
// as name and value (however hostile: ipptool sends a quoted value's line
// feeds as they are), sent with ipptool from this machine.
Sent print_bytes(const PrivateTgprint& server, const TempDir& dir, const std::string& bytes, const std::string& format,
                 const std::vector<std::pair<std::string, std::string>>& names = {}) {
    // Each extra attribute becomes one ATTR line with its value between double quotes and nothing
    // escaped, so a line feed inside a value reaches the server as it is.
    std::string more;
    for (const auto& [name, value] : names) more += " ATTR name " + name + " \"" + value + "\"\n";
    // The extra attributes come before document-format and the FILE directive; ipptool fills
    // $filename from the -f argument given below.
    dir.write("bytes.test", ipp_request("Print", "Print-Job", more + " ATTR mimeMediaType document-format " + format + "\n FILE $filename\n"));
    dir.write("document", bytes);
    // -tv makes ipptool print the response attributes, which status_code and value_of then search
    // as text.
    const std::string out = server.ipptool("labels", "bytes.test", {"-tv", "-f", "document"}).out;
    return {status_code(out), std::atoi(value_of(out, "job-id (integer) = ").c_str())};
}

// Runs curl inside the named network namespace and keeps only its standard output, so callers use
// -w to print the status there.
std::string curl(const std::string& ns, std::vector<std::string> args) { return run_in_namespace(ns, "/usr/bin/curl", args).out; }

// getline drops each '\n'; a last line without a feed is still kept, and a closing feed adds no
// empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the server answers a page within the patience.
bool answers(int port, std::chrono::seconds patience = 30s) {
    // Polls GET / every 100 ms until a 200 comes or the patience runs out; with 30 s that is at
    // most about 300 tries, fewer when requests are slow.
    for (const auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
        if (http_status(port, "/").find("200") != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

}  // namespace

// Two attributes carry line feeds followed by words that look like state-file directives, to see
// whether they become lines of their own.
TEST(TgprintDoors, TextsWithLineFeedsLeaveNoLineOfTheirsInTheStateFile) {
    TempDir dir;
    {
        // The server lives in this block, so the state file is read only after it has stopped.
        PrivateTgprint server(dir);
        ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
        const Sent sent = print_bytes(server, dir, "Ann Example,12 High Street\n", "text/csv",
                                      {{"requesting-user-name", "mallory\nDefaultPrintGroup lp"},
                                       {"job-name", "list\nAdminGroup\nPassword injected\n"}});
        ASSERT_EQ(sent.status, "successful-ok") << dir.read("tgprint.log");
        // The line feeds must not stop the job from printing.
        EXPECT_EQ(server.finished_state("labels", sent.job).state, "completed");
        ASSERT_TRUE(server.stop());
    }
    const std::string state = dir.read("tgprint.state");
    for (const std::string& line : lines_of(state)) {
        SCOPED_TRACE(line);
        // No line may begin with an injected directive; an AdminGroup line may appear only as
        // "AdminGroup none".
        EXPECT_FALSE(line.starts_with("Password injected"));
        EXPECT_FALSE(line.starts_with("DefaultPrintGroup"));
        if (line.starts_with("AdminGroup")) {
            EXPECT_EQ(line, "AdminGroup none");
        }
    }
    // The line feeds are dropped, not replaced: "list", "AdminGroup" and "Password injected" end
    // up joined with nothing between them.
    EXPECT_NE(state.find("listAdminGroupPassword injected"), std::string::npos) << state;

    // A state file that says otherwise, and holds a job line the framework
    // cannot read, is read by the server's rules: the line alone goes.
    std::string doctored;
    // The doctored copy swaps AdminGroup for an empty AdminGroup plus "DefaultPrintGroup root",
    // and adds a job line with no format right after NextJobId.
    for (const std::string& line : lines_of(state)) {
        if (line.starts_with("AdminGroup")) {
            doctored += "AdminGroup\nDefaultPrintGroup root\n";
        } else {
            doctored += line + "\n";
            if (line.starts_with("NextJobId")) doctored += "Job id=7 name=\"no format\" username=\"x\"\n";
        }
    }
    dir.write("tgprint.state", doctored);
    // A second server starts on the same folder and reads the doctored state.
    PrivateTgprint server(dir);
    const std::string log = dir.read("tgprint.log");
    EXPECT_NE(log.find("access settings come only from the options the server is started with"), std::string::npos) << log;
    EXPECT_NE(log.find("lacks its id, name, sender or format"), std::string::npos) << log;
    // The printer survives, so only the unreadable job line was dropped.
    const std::string printers = server.tgprint({"printers"}).out;
    EXPECT_NE(printers.find("labels"), std::string::npos) << printers;
    // The server's administration is as its options say: from the machine itself.
    EXPECT_EQ(curl_status("", "http://localhost:" + std::to_string(server.port()) + "/config"), "200");
}

TEST(TgprintDoors, DocumentsCutShortInTheirFirstBytesLeaveTheServerAlive) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    // Each entry is the start of a known file signature, cut short; the entries holding NUL bytes
    // are built with explicit lengths because a plain literal would end at the first NUL.
    const std::string beginnings[] = {"RIFF", std::string("RIFF\0\0\0\0W", 9), "\x89PNG", "GIF8", "\xff\xd8", "%PDF", "RaS2", "UNIRAST",
                                      "BEGIN:VCARD", "\x1b", "\x0f", "<svg", "<?xml", "II*", "MM", "BM", std::string("\0", 1), ""};
    for (const std::string& bytes : beginnings) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        // The reply is not checked; the only requirement is that the server still answers a page
        // within 10 s afterwards.
        print_bytes(server, dir, bytes, "application/octet-stream");
        ASSERT_TRUE(answers(server.port(), 10s)) << dir.read("tgprint.log");
    }
}

TEST(TgprintDoors, UploadsResetMidDocumentBesidePageLoadsLeaveTheServerAnswering) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    // A Print-Job whose document promises far more than comes before the
    // connection is reset.
    const std::string uri = "ipp://localhost:" + std::to_string(server.port()) + "/ipp/print/labels";
    // The request is built with libcups but given no document data; the body bytes are appended by
    // hand below.
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "text/csv");
    // Content-Length promises 10,000,000 bytes, while only the IPP header and 20,000 bytes follow,
    // so the server is still waiting for more when the reset arrives.
    std::string head = "POST /ipp/print/labels HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\nContent-Length: 10000000\r\n\r\n";
    // The string is sized to the encoded length up front, so the writer below overwrites bytes in
    // place instead of growing it.
    std::string ipp(ippLength(request), '\0');
    {
        // The request's bytes, as libcups writes them.
        struct Buffer {
            // Destination string and the offset where the next chunk is written.
            std::string* out;
            std::size_t at = 0;
        } buffer{&ipp};
        // Blocking write with no parent; each chunk libcups hands over is copied at the current
        // offset and the offset is advanced by its length.
        ippWriteIO(&buffer,
                   [](void* b, ipp_uchar_t* data, size_t n) -> ssize_t {
                       auto* to = static_cast<Buffer*>(b);
                       to->out->replace(to->at, n, reinterpret_cast<const char*>(data), n);
                       to->at += n;
                       return ssize_t(n);
                   },
                   1, nullptr, request);
    }
    ippDelete(request);
    // One upload is the HTTP head, the encoded IPP request and 20,000 'x' bytes of document.
    const std::string upload = head + ipp + std::string(20000, 'x');
    const int port = server.port();
    std::atomic<bool> stop{false};
    std::atomic<long> uploads{0}, pages{0};
    // Each round connects over loopback, sends the whole upload and waits uploads % 7 ms (0 to 6)
    // so that resets land at different points of the server's read; SO_LINGER {1, 0} then makes
    // close send a reset instead of a normal close.
    const auto upload_and_reset = [&] {
        while (!stop) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(std::uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                // MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE in the test; how
                // much was sent does not matter.
                const ssize_t unused = ::send(fd, upload.data(), upload.size(), MSG_NOSIGNAL);
                (void)unused;
                std::this_thread::sleep_for(std::chrono::milliseconds(uploads % 7));
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                // Only connections that succeeded are counted; a failed connect just closes the
                // socket and tries again.
                ++uploads;
            }
            ::close(fd);
        }
    };
    const auto load_pages = [&] {
        while (!stop) {
            // Alternates pages by parity: an odd count loads "/" and an even count loads
            // "/labels/".
            http_get(port, pages % 2 ? "/" : "/labels/");
            ++pages;
        }
    };
    std::vector<std::thread> threads;
    // Four threads reset uploads while two load pages, all for 120 s.
    for (int i = 0; i < 4; ++i) threads.emplace_back(upload_and_reset);
    for (int i = 0; i < 2; ++i) threads.emplace_back(load_pages);
    std::this_thread::sleep_for(120s);
    stop = true;
    for (auto& t : threads) t.join();
    // More than 100 uploads shows the load really happened before the server is judged.
    EXPECT_GT(uploads, 100);
    EXPECT_TRUE(answers(port)) << "after " << uploads << " uploads and " << pages << " pages";
    // The state follows: the jobs the uploads made are counted in it.
    bool saved = false;
    // Rereads the state file every 200 ms for up to 30 s.
    for (const auto until = std::chrono::steady_clock::now() + 30s; !saved && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(200ms)) {
        const std::string state = dir.read("tgprint.state");
        const std::size_t at = state.find("NextJobId ");
        // 10 is the length of "NextJobId ", so atol reads the number after it; "NextJobId 57"
        // gives 57, and any value over 10 shows the uploads' jobs were counted.
        saved = at != std::string::npos && std::atol(state.c_str() + at + 10) > 10;
    }
    EXPECT_TRUE(saved) << dir.read("tgprint.state");
    EXPECT_TRUE(server.stop(30s));
}

TEST(TgprintDoors, FromAnotherHostNoneOfTheOwnersOperationsOrPageActions) {
    // The test needs separate network namespaces for the server and a second host; without root it
    // is skipped.
    TestNetwork net;
    if (!net.usable()) GTEST_SKIP() << "needs root and network namespaces";
    TempDir dir;
    PrivateTgprint server(dir, {}, net.server());
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const std::string owners[] = {"Disable-Printer", "Enable-Printer", "Pause-Printer", "Resume-Printer", "Hold-New-Jobs",
                                  "Release-Held-New-Jobs", "Cancel-Current-Job", "Cancel-Jobs", "Get-Subscriptions"};
    for (const std::string& op : owners) {
        SCOPED_TRACE(op);
        dir.write("op.test", ipp_request(op, op, " ATTR name requesting-user-name mallory\n"));
        // Each owner's operation is sent from the other host's namespace and must come back
        // client-error-forbidden.
        const std::string out = server.ipptool("labels", "op.test", {"-tv"}, {}, net.other_host()).out;
        EXPECT_EQ(status_code(out), "client-error-forbidden") << out;
    }
    // A pull subscription to all events is also refused from the other host.
    dir.write("subscribe.test", ipp_request("Subscribe", "Create-Printer-Subscriptions",
                                            " ATTR name requesting-user-name mallory\n GROUP subscription-attributes-tag\n"
                                            " ATTR keyword notify-pull-method ippget\n ATTR keyword notify-events all\n"));
    EXPECT_EQ(status_code(server.ipptool("labels", "subscribe.test", {"-tv"}, {}, net.other_host()).out), "client-error-forbidden");

    // The printer's own page: another host is shown the Print labels page,
    // and its buttons' actions are refused even with a token read here.
    const std::string remote = "https://" + std::string(TestNetwork::SERVER_ADDRESS) + ":" + std::to_string(server.port());
    // -k accepts the server's certificate, -o drops the body and -w prints the status and redirect
    // target: another host is sent 303 to the print page.
    EXPECT_EQ(curl(net.other_host(), {"-sk", "-o", "/dev/null", "-w", "%{http_code} %{redirect_url}", remote + "/labels/"}),
              "303 " + remote + "/labels/print");
    const std::string page = curl(net.server(), {"-s", "http://localhost:" + std::to_string(server.port()) + "/labels/"});
    // 22 is the length of name="session" value=", so the token starts right after the match and
    // ends at the next quote.
    const std::size_t at = page.find("name=\"session\" value=\"");
    ASSERT_NE(at, std::string::npos) << page;
    const std::string token = page.substr(at + 22, page.find('"', at + 22) - at - 22);
    for (const std::string action : {"pause-printer", "hold-new-jobs"}) {
        // Even with a valid token read on the server's own machine, posting a button's action from
        // the other host gives 403.
        EXPECT_EQ(curl_status(net.other_host(), remote + "/labels/", {"--data", "session=" + token + "&action=" + action}), "403");
    }
    // Asked from the server's machine: the refused operations must have left the printer idle and
    // still accepting jobs.
    dir.write("state.test", ipp_request("State", "Get-Printer-Attributes", " ATTR keyword requested-attributes printer-state,printer-is-accepting-jobs\n"));
    const std::string state = server.ipptool("labels", "state.test", {"-tv"}).out;
    EXPECT_EQ(value_of(state, "printer-state (enum) = "), "idle") << state;
    EXPECT_EQ(value_of(state, "printer-is-accepting-jobs (boolean) = "), "true") << state;
}

TEST(TgprintDoors, ARequestNamingAnotherHostIsRefused) {
    TempDir dir;
    PrivateTgprint server(dir);
    const std::string here = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string host, status;
    } cases[] = {
        {"localhost", "200"},
        {"127.0.0.1:" + std::to_string(server.port()), "200"},
        {"1.2.3.4.rebound.example", "400"},
        {"rebound.example", "400"},
        {"192.0.2.7", "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Both a plain page and an owner's page must accept the local names and give 400 for
        // foreign ones, including a name that begins with an address.
        EXPECT_EQ(curl_status("", here + "/", {"-H", "Host: " + c.host}), c.status);
        EXPECT_EQ(curl_status("", here + "/addprinter", {"-H", "Host: " + c.host}), c.status);
    }
    // A form sent by another site's page, with the right token, is refused.
    const std::string token = form_token(server.port(), "/config");
    // The token is valid, so the 403 comes from the foreign Origin alone.
    EXPECT_EQ(curl_status("", here + "/config", {"-H", "Origin: http://rebound.example", "--data", "session=" + token + "&location=x"}), "403");
}

TEST(TgprintDoors, OneHostUnderManyNamesCannotKeepAnotherSenderOut) {
    TestNetwork net;
    if (!net.usable()) GTEST_SKIP() << "needs root and network namespaces";
    TempDir dir;
    // At most 6 jobs in all and 3 per sender.
    PrivateTgprint server(dir, {"max-jobs=6", "max-user-jobs=3"}, net.server());
    // A printer that never takes the bytes keeps its jobs waiting.
    ASSERT_EQ(server.tgprint({"add", "-d", "stuck", "-m", "escpc", "-v", "socket://127.0.0.1:9"}).exit_code, 0);
    dir.write("list.csv", "Ann Example,12 High Street\n");
    dir.write("named.test", ipp_request("Print", "Print-Job",
                                        " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format text/csv\n FILE $filename\n"));
    int taken = 0;
    // Eight names from one machine: only 3 are taken, not 6, so the per-sender limit counts the
    // machine, not the name it gives.
    for (int i = 0; i < 8; ++i) {
        const std::string out = server.ipptool("stuck", "named.test", {"-tv", "-f", "list.csv"}, {{"WHO", "name" + std::to_string(i)}}).out;
        // The comparison adds 1 for each accepted job and 0 otherwise.
        taken += status_code(out) == "successful-ok";
    }
    EXPECT_EQ(taken, 3);
    // The other host, even using a name already taken here, still gets in: its job is the fourth
    // of the 6 allowed.
    const std::string other = server.ipptool("stuck", "named.test", {"-tv", "-f", "list.csv"}, {{"WHO", "name0"}}, net.other_host()).out;
    EXPECT_EQ(status_code(other), "successful-ok") << other;
}

TEST(TgprintDoors, EveryOperationAndPageTheFrameworkOffersIsInTheTable) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("ops.test", ipp_request("Operations", "Get-Printer-Attributes", " ATTR keyword requested-attributes operations-supported\n"));
    const std::string out = server.ipptool("labels", "ops.test", {"-tv"}).out;
    // value_of yields a comma-separated list; ippOpValue turns each name back into an operation
    // code to look up in the table.
    std::istringstream list(value_of(out, "operations-supported (1setOf enum) = "));
    int seen = 0;
    for (std::string name; std::getline(list, name, ',');) {
        SCOPED_TRACE(name);
        ++seen;
        EXPECT_TRUE(tg::operation_in_table(ipp_op_t(ippOpValue(name.c_str()))));
    }
    // More than 10 names guards against a reply that failed to parse and would pass with no checks
    // at all.
    EXPECT_GT(seen, 10) << out;
    // The pages the framework's pages link to, and its own, each have a rule.
    const std::string framework_pages[] = {"/", "/addprinter", "/config", "/network", "/security", "/logs", "/logfile.txt",
                                           "/tls-install-crt", "/tls-new-crt", "/tls-new-csr", "/labels/", "/labels/cancelall",
                                           "/labels/delete", "/labels/config", "/labels/jobs", "/labels/media", "/labels/printing",
                                           "/labels/supplies", "/labels/icon-sm.png", "/favicon.png", "/navicon.png", "/style.css"};
    // Known framework pages form the starting set, and links found on live pages are added to it.
    std::set<std::string> paths(std::begin(framework_pages), std::end(framework_pages));
    // Captures the path of each href, src or action that starts with '/', stopping at a quote, '?'
    // or '#'.
    const std::regex link("(?:href|src|action)=\"(/[^\"?#]*)");
    for (const std::string page : {"/", "/labels/", "/labels/print", "/labels/labeljobs", "/config", "/labels/printing"}) {
        const std::string html = http_get(server.port(), page);
        for (std::sregex_iterator i(html.begin(), html.end(), link), end; i != end; ++i) paths.insert((*i)[1]);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Each collected path must get a rule other than Nobody.
        EXPECT_NE(tg::page_rule(path, false), tg::Who::Nobody);
    }
}

TEST(TgprintDoors, TheReadmeStatesTheRequestTable) {
    std::ifstream in(std::string(TG_SOURCE_DIR) + "/README.md", std::ios::binary);
    const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = "<!-- request table:", end = "<!-- end of request table -->";
    // The table starts on the line after the opening marker, since that marker's line goes on past
    // its opening text, and it ends just before the closing marker.
    const std::size_t from = readme.find('\n', readme.find(begin)) + 1, to = readme.find(end);
    ASSERT_NE(readme.find(begin), std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // The README text between the markers must match the generated table byte for byte.
    EXPECT_EQ(readme.substr(from, to - from), tg::request_table_text());
}

TEST(TgprintDoors, AFewBytesOfRasterCannotAskForAMileOfLabels) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    // A page as wide as the label, 60,000 dots tall at one dot an inch: a
    // few kilobytes once compressed.
    const int fd = ::open(dir.file("tall.pwg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t h{};
    std::strcpy(h.MediaClass, "PwgRaster");
    // 3 dots an inch across and 1 dot an inch down.
    h.HWResolution[0] = 3;
    h.HWResolution[1] = 1;
    h.cupsWidth = 14;
    h.cupsHeight = 60000;
    // Page size is in points: 14 dots at 3 dpi is 14 * 72 / 3 = 336 points wide, and 60,000 dots
    // at 1 dpi is 4,320,000 points tall.
    h.PageSize[0] = 14 * 72 / 3;
    h.PageSize[1] = 60000 * 72;
    // One 8-bit gray channel, so 14 dots take 14 bytes a line.
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = 8;
    h.cupsBytesPerLine = 14;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = CUPS_CSPACE_SW;
    h.cupsNumColors = 1;
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &h));
    unsigned char row[14];
    std::memset(row, 0, sizeof row);
    // 60,000 identical blank rows, which the raster encoding compresses to a few kilobytes.
    for (int y = 0; y < 60000; ++y) cupsRasterWritePixels(raster, row, sizeof row);
    cupsRasterClose(raster);
    ::close(fd);
    // The file must stay under 64 KiB, so its size is no measure of the page it asks for.
    ASSERT_LT(dir.read("tall.pwg").size(), 64u * 1024);

    // VmHWM is the process's peak resident memory in kilobytes; growth under 100 * 1024 KiB means
    // the page was refused without being built in memory.
    const long before = kilobytes(server.pid(), "VmHWM");
    ASSERT_EQ(server.submit("labels", "tall.pwg", "image/pwg-raster").exit_code, 0);
    const auto done = server.finished_state("labels", 1, std::chrono::seconds(60));
    // The job is aborted with a message rather than printed.
    EXPECT_EQ(done.state, "aborted");
    EXPECT_FALSE(done.message.empty());
    EXPECT_LT(kilobytes(server.pid(), "VmHWM") - before, 100 * 1024);
    EXPECT_TRUE(answers(server.port()));
}

TEST(TgprintDoors, SigtermEndsTheServerEvenWhileAJobIsStuck) {
    TempDir dir;
    PrivateTgprint server(dir);
    NetworkPrinter printer;
    // The printer accepts the first 1000 bytes, then stops reading.
    printer.hold_after(1000);  // takes the first bytes, then no more
    ASSERT_EQ(server.tgprint({"add", "-d", "stuck", "-m", "escpc", "-v", printer.device()}).exit_code, 0);
    std::string list;
    // 20,000 lines of 27 bytes make about 540,000 bytes, far more than the printer will take.
    for (int i = 0; i < 20000; ++i) list += "Ann Example,12 High Street\n";
    dir.write("list.csv", list);
    ASSERT_EQ(server.submit("stuck", "list.csv", "text/csv").exit_code, 0);
    // Waiting until the printer holds 1000 bytes ensures the job is blocked mid-send when the
    // server is stopped.
    ASSERT_TRUE(printer.wait_for_bytes(1000, std::chrono::seconds(30)));
    // The server must end within 60 s despite the job it cannot finish.
    EXPECT_TRUE(server.stop(std::chrono::seconds(60)));
}
