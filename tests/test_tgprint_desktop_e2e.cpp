// tgprint as a desktop on another machine uses it: IPP's job attributes
// honoured for every kind of document, jobs that end as their senders ask,
// and printers managed while the server runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <tuple>

#include "fixtures.h"
#include "private_tgprint.h"

using namespace tgtest;

namespace {

const std::string PRINT_COPIES = ipp_request("Print copies", "Print-Job",
                                             " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                                             " GROUP job-attributes-tag\n ATTR integer copies $ENV[COPIES]\n"
                                             " FILE $filename\n STATUS successful-ok\n");

std::string repeated(const std::string& bytes, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += bytes;
    return all;
}

}  // namespace

// IPP copies of a list, a picture, a raster page and a raw stream: the
// printer gets the document's labels that many times.
TEST(TgprintDesktop, CopiesOfEveryDocumentGiveThatManyLabels) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "pclraster")) << dir.read("tgprint.log");
    dir.write("copies.test", PRINT_COPIES);
    dir.write("list.csv", "Ann Example,12 High Street,Springfield\nBob Miller,Mill Lane,Town\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "pclraster", "-o", "want-list.prn", "list.csv"}).exit_code, 0);
    dir.write("picture.pbm", "P1\n4 4\n1 0 0 1\n0 1 1 0\n0 1 1 0\n1 0 0 1\n");
    dir.write("raw.prn", "\x1b*t75R raw bytes \x01\x02");
    struct Case {
        std::string file, format, want;
    } cases[] = {{"list.csv", "text/csv", "want-list.prn"},
                 {"picture.pbm", "image/x-portable-bitmap", ""},
                 {"raw.prn", "application/vnd.cups-raw", "raw.prn"},
                 {"page.pwg", "image/pwg-raster", ""}};
    const bool have_gs = ::access("/usr/bin/gs", X_OK) == 0 &&
                         run_in(dir, "/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r240x240", "-dDEVICEWIDTHPOINTS=200",
                                                     "-dDEVICEHEIGHTPOINTS=100", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sOutputFile=page.pwg", "-c",
                                                     "20 20 100 50 rectfill showpage"})
                                 .exit_code == 0;
    int job = 0;
    for (const auto& c : cases) {
        if (c.format == "image/pwg-raster" && !have_gs) continue;  // Ghostscript makes the raster page
        SCOPED_TRACE(c.format);
        std::string once;
        for (const int copies : {1, 3}) {
            dir.write("out/labels.prn", "");
            const auto sent = server.ipptool("labels", "copies.test", {"-t", "-f", c.file}, {{"FORMAT", c.format}, {"COPIES", std::to_string(copies)}});
            ASSERT_EQ(sent.exit_code, 0) << sent.out;
            ASSERT_EQ(server.finished_state("labels", ++job).state, "completed");
            if (copies == 1) once = dir.read("out/labels.prn");
        }
        ASSERT_FALSE(once.empty());
        EXPECT_EQ(dir.read("out/labels.prn"), repeated(once, 3));
        // One copy is what the tools make of it.
        if (!c.want.empty()) {
            EXPECT_EQ(once, dir.read(c.want));
        }
    }
}

// Jobs sent and cancelled at once, while the printer takes the first one's
// bytes slowly: each ends "canceled", whatever moment the cancel met it.
TEST(TgprintDesktop, AJobCancelledAtAnyMomentEndsCanceled) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    NetworkPrinter printer;
    printer.hold_after(64);
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", printer.device()}).exit_code, 0) << dir.read("tgprint.log");
    // Each job makes megabytes of printer bytes, more than the network holds
    // on the way: none can end before its cancel comes.
    std::string list;
    for (int i = 0; i < 50; ++i) list += "Ann Example,12 High Street,Springfield\n";
    dir.write("list.csv", list);
    constexpr int JOBS = 20;
    std::string storm;
    for (int i = 0; i < JOBS; ++i) {
        storm += ipp_request("Print", "Print-Job",
                             " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format text/csv\n"
                             " GROUP job-attributes-tag\n ATTR integer copies 999\n FILE $filename\n STATUS successful-ok\n");
        storm += ipp_request("Cancel", "Cancel-Job", " ATTR integer job-id $job-id\n ATTR name requesting-user-name $ENV[WHO]\n STATUS successful-ok\n");
    }
    dir.write("storm.test", storm);
    const auto sent = server.ipptool("labels", "storm.test", {"-t", "-f", "list.csv"});
    ASSERT_EQ(sent.exit_code, 0) << sent.out;
    for (int job = 1; job <= JOBS; ++job) {
        const auto ended = server.finished_state("labels", job, std::chrono::seconds(60));
        EXPECT_EQ(ended.state, "canceled") << "job " << job << ": " << ended.message;
    }
    EXPECT_EQ(dir.read("tgprint.log").find("basic_string"), std::string::npos);
}

// A printer added while the server runs is deleted at once, by name.
TEST(TgprintDesktop, APrinterAddedWhileTheServerRunsIsDeletedAtOnce) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("first", "escpc")) << dir.read("tgprint.log");
    ASSERT_TRUE(server.add_file_printer("second", "pclraster"));
    const auto deleted = server.tgprint({"delete", "-d", "first"});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.out << deleted.err;
    const std::string listed = server.tgprint({"printers"}).out;
    EXPECT_EQ(listed.find("first"), std::string::npos) << listed;
    EXPECT_NE(listed.find("second"), std::string::npos) << listed;
    const auto missing = server.tgprint({"delete", "-d", "first"});
    EXPECT_NE(missing.exit_code, 0);
    EXPECT_NE(missing.err.find("first: no such printer"), std::string::npos) << missing.err;
}

// The print form tells the browser the server's own upload limit.
TEST(TgprintDesktop, ThePrintFormStatesTheUploadLimit) {
    TempDir dir;
    PrivateTgprint server(dir, {"max-upload-kb=300"});
    ASSERT_TRUE(server.add_file_printer("labels", "escpc")) << dir.read("tgprint.log");
    const std::string page = http_get(server.port(), "/labels/print");
    EXPECT_NE(page.find("name=\"MAX_FILE_SIZE\" value=\"307200\""), std::string::npos) << page;
    EXPECT_EQ(page.find("2097152"), std::string::npos);
}

// A list that cannot print, sent from another machine: the sender learns
// why from the job's attributes and from the Label jobs page, which shows
// them their own jobs and no one else's.
TEST(TgprintDesktop, TheSenderOnAnotherMachineSeesWhyTheirJobDidNotPrint) {
    if (::access("/usr/bin/ipptool", X_OK) != 0 || ::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "needs ipptool and curl";
    TestNetwork net;
    if (!net.usable()) GTEST_SKIP() << "needs root and network namespaces";
    TempDir dir;
    PrivateTgprint server(dir, {}, net.server());
    ASSERT_TRUE(server.add_file_printer("labels", "escpc")) << dir.read("tgprint.log");
    dir.write("local.csv", "Ann Example,12 High Street\n");
    dir.write("named.test", ipp_request("Named", "Print-Job",
                                        " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format text/csv\n"
                                        " ATTR name job-name $ENV[WHO]-secret\n FILE $filename\n STATUS successful-ok\n"));
    ASSERT_EQ(server.ipptool("labels", "named.test", {"-t", "-f", "local.csv"}, {{"WHO", "carol"}}).exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    // The answer to the upload says why, where lp and a desktop's queue show it.
    dir.write("bad.csv", "Ann," + std::string(61, 'x') + "\n");
    dir.write("refused.test", ipp_request("Refused", "Print-Job",
                                          " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format text/csv\n"
                                          " ATTR name job-name $ENV[WHO]-secret\n FILE $filename\n"
                                          " STATUS client-error-document-format-error\n DISPLAY status-message\n"));
    const auto sent = server.ipptool("labels", "refused.test", {"-tv", "-f", "bad.csv"}, {{"WHO", "alice"}}, net.other_host());
    ASSERT_EQ(sent.exit_code, 0) << sent.out;
    EXPECT_NE(sent.out.find("at most 40 characters"), std::string::npos) << sent.out;
    EXPECT_EQ(server.finished_state("labels", 2).state, "aborted");
    dir.write("reasons.test", ipp_request("Reasons", "Get-Job-Attributes",
                                          " ATTR integer job-id 2\n ATTR name requesting-user-name alice\n STATUS successful-ok\n"
                                          " DISPLAY job-state-reasons\n DISPLAY job-state-message\n"));
    const std::string reasons = server.ipptool("labels", "reasons.test", {"-tv"}, {}, net.other_host()).out;
    EXPECT_NE(reasons.find("document-unprintable-error"), std::string::npos) << reasons;
    EXPECT_NE(reasons.find("at most 40 characters"), std::string::npos) << reasons;

    const std::string page = run_in_namespace(net.other_host(), "/usr/bin/curl",
                                              {"-sk", "https://" + std::string(TestNetwork::SERVER_ADDRESS) + ":" +
                                                          std::to_string(server.port()) + "/labels/labeljobs"})
                                 .out;
    EXPECT_NE(page.find("alice-secret"), std::string::npos) << page;
    EXPECT_NE(page.find("a label line holds at most 40 characters"), std::string::npos) << page;
    EXPECT_EQ(page.find("carol-secret"), std::string::npos) << page;
    EXPECT_EQ(page.find("name=\"action\""), std::string::npos) << page;
    // So does tgprint jobs on that machine.
    RunOptions home;
    home.env = {{"HOME", dir.path()}, {"CUPS_USER", "alice"}};
    const auto jobs = run_in_namespace(net.other_host(), bin("tgprint"),
                                       {"jobs", "-u", "ipps://" + std::string(TestNetwork::SERVER_ADDRESS) + ":" + std::to_string(server.port()),
                                        "-d", "labels"},
                                       home);
    EXPECT_NE(jobs.out.find("a label line holds at most 40 characters"), std::string::npos) << jobs.out << jobs.err;
    // The owner, on the machine itself, sees both.
    const std::string owners =
        run_in_namespace(net.server(), "/usr/bin/curl", {"-s", "http://localhost:" + std::to_string(server.port()) + "/labels/labeljobs"}).out;
    EXPECT_NE(owners.find("carol-secret"), std::string::npos);
    EXPECT_NE(owners.find("alice-secret"), std::string::npos);
}

// The server answers on IPv6 as well as IPv4, where the machine has it.
TEST(TgprintDesktop, ListensOnIPv6Too) {
    if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "needs curl";
    std::ifstream ipv6("/proc/net/if_inet6");
    if (std::string line; !std::getline(ipv6, line)) GTEST_SKIP() << "no IPv6 on this machine";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_NE(http_status(server.port(), "/"), "") << dir.read("tgprint.log");
    const std::string url = "http://localhost:" + std::to_string(server.port()) + "/";
    for (const char* family : {"-4", "-6"}) {
        EXPECT_EQ(run_program("/usr/bin/curl", {"-s", family, "-o", "/dev/null", "-w", "%{http_code}", url}).out, "200") << family << dir.read("tgprint.log");
    }
}

// A PWG raster page of a type the printer does not take (1-bit black) is
// refused as such, with the reason, and prints nothing; the 8-bit grey page
// beside it prints.
TEST(TgprintDesktop, RasterPagesOfTypesNotOfferedAreRefused) {
    if (::access("/usr/bin/ipptool", X_OK) != 0 || ::access("/usr/bin/gs", X_OK) != 0) GTEST_SKIP() << "needs ipptool and Ghostscript";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    for (const auto& [file, space, bits] : {std::tuple{"grey.pwg", "18", "8"}, std::tuple{"black1.pwg", "3", "1"}}) {
        ASSERT_EQ(run_in(dir, "/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r180x180", "-dDEVICEWIDTHPOINTS=200",
                                              "-dDEVICEHEIGHTPOINTS=100", std::string("-dcupsColorSpace=") + space,
                                              std::string("-dcupsBitsPerColor=") + bits, std::string("-sOutputFile=") + file, "-c",
                                              "20 20 100 50 rectfill showpage"})
                      .exit_code,
                  0);
    }
    for (const char* status : {"client-error-document-format-not-supported", "successful-ok"}) {
        dir.write(std::string(status) + ".test", ipp_request("Raster", "Print-Job",
                                                             " ATTR name requesting-user-name anna\n ATTR mimeMediaType document-format image/pwg-raster\n"
                                                             " FILE $filename\n STATUS " + std::string(status) + "\n"));
    }
    const auto refused = server.ipptool("labels", "client-error-document-format-not-supported.test", {"-tv", "-f", dir.file("black1.pwg")});
    EXPECT_EQ(refused.exit_code, 0) << refused.out;
    EXPECT_NE(refused.out.find("the printer takes 8-bit grey (sgray_8) and black (black_8) pages"), std::string::npos) << refused.out;
    EXPECT_EQ(dir.read("out/labels.prn"), "");
    const auto printed = server.ipptool("labels", "successful-ok.test", {"-tv", "-f", dir.file("grey.pwg")});
    ASSERT_EQ(printed.exit_code, 0) << printed.out;
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    EXPECT_NE(dir.read("out/labels.prn"), "");
}

// A printer whose network printer cannot be reached says so and why, in
// printer-state-message (what a desktop shows), in tgprint printers and on
// its page; once the printer answers again the job prints and the words go.
TEST(TgprintDesktop, AnUnreachablePrinterSaysWhy) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    NetworkPrinter printer;
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", printer.device()}).exit_code, 0);
    printer.restart(std::chrono::seconds(20));
    dir.write("list.csv", "Ann Example,12 High Street\n");
    ASSERT_EQ(server.submit("labels", "list.csv", "text/csv").exit_code, 0);
    const std::string offline = "offline: cannot reach " + printer.device().substr(9) + " (connection refused); trying again every 5 s";
    std::string listed;
    wait_until([&] { return (listed = server.tgprint({"printers"}).out).find(offline) != std::string::npos; }, std::chrono::seconds(15));
    EXPECT_NE(listed.find("labels: " + offline), std::string::npos) << listed;
    dir.write("state.test", ipp_request("State", "Get-Printer-Attributes", " ATTR keyword requested-attributes printer-state-message\n STATUS successful-ok\n"));
    const auto asked = server.ipptool("labels", "state.test", {"-tv"});
    EXPECT_NE(asked.out.find("printer-state-message (textWithoutLanguage) = " + offline), std::string::npos) << asked.out;
    EXPECT_NE(http_get(server.port(), "/labels/").find(offline), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", 1, std::chrono::seconds(120)).state, "completed");
    EXPECT_EQ(server.tgprint({"printers"}).out, "labels\n");
}
