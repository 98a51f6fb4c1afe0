// tgprint as a client sees it: a private server on a free port with its own
// folders, a printer with a file device, and jobs sent with CUPS's ipptool.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "drivers/frame.h"
#include "fixtures.h"
#include "platform/user_folders.h"
#include "private_tgprint.h"

using namespace tgtest;


TEST(Tgprint, ListsPicturesAndRawJobsReachTheDeviceAsTheToolsMakeThem) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_NE(http_status(server.port(), "/"), "") << dir.read("tgprint.log");
    ASSERT_TRUE(server.add_file_printer("labels", "pclraster"));
    EXPECT_EQ(http_status(server.port(), "/"), "HTTP/1.1 200 OK");
    EXPECT_EQ(http_status(server.port(), "/labels"), "HTTP/1.1 200 OK");
    // The pages make the browser fetch nothing from outside the machine.
    for (const char* page : {"/", "/labels/", "/style.css"}) {
        const std::string got = http_get(server.port(), page);
        EXPECT_EQ(got.find("googleapis"), std::string::npos) << page;
        EXPECT_EQ(got.find("@import"), std::string::npos) << page;
        EXPECT_EQ(got.find("src=\"http"), std::string::npos) << page;
    }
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
    dir.write("icon.ICN", packed_icon_file(icon));
    ASSERT_EQ(run_in(dir, bin("tgjob"), {"-i", "icon.ICN"}).exit_code, 0);
    RunOptions to_file;
    to_file.cwd = dir.path();
    to_file.env = {{"TG_LPT1", dir.file("want-picture.prn")}};
    ASSERT_EQ(run_program(bin("pclraster"), {"x"}, to_file).exit_code, 0);
    dir.write("raw.prn", "\x1b*t75R raw bytes \x01\x02");
    ASSERT_EQ(run_in(dir, bin("tgicon"), {"icon.pbm", "icon.png"}).exit_code, 0);

    // A picture prints as a picture unless the job asks for its icon.
    struct Case {
        std::string file, format, want, how = "print-job.test";
    } cases[] = {
        {"list.csv", "text/csv", dir.read("want-list.prn")},
        {"icon.png", "image/png", dir.read("want-picture.prn"), "print-as-icon.test"},
        {"raw.prn", "application/vnd.cups-raw", dir.read("raw.prn")},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        dir.write("out/labels.prn", "");
        const auto sent = server.submit("labels", c.file, c.format, c.how);
        ASSERT_EQ(sent.exit_code, 0) << sent.out;
        EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
        EXPECT_EQ(dir.read("out/labels.prn"), c.want);
    }

    // The label settings as job attributes: font, copies of each label, a header row.
    dir.write("out/labels.prn", "");
    dir.write("named.csv", "name,street\nAnn,High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "pclraster", "-f", "2", "-n", "2", "--header", "-o", "want-named.prn", "named.csv"}).exit_code, 0);
    ASSERT_EQ(server.submit("labels", "named.csv", "text/csv", "print-job-with-settings.test").exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want-named.prn"));
    // The same settings as the printer's own (as its settings page stores
    // them) print a job that sets none.
    dir.write("out/labels.prn", "");
    const auto printer_settings = [&](const std::string& font, const std::string& copies, const std::string& header) {
        dir.write("defaults.test", ipp_request("Printer settings", "Set-Printer-Attributes",
                                               " GROUP printer-attributes-tag\n ATTR integer tagwell-font-default " + font +
                                                   "\n ATTR integer tagwell-copies-default " + copies + "\n ATTR keyword tagwell-header-default " +
                                                   header + "\n STATUS successful-ok\n"));
        return server.ipptool("labels", "defaults.test", {"-t"}).exit_code == 0;
    };
    ASSERT_TRUE(printer_settings("2", "2", "yes"));
    ASSERT_EQ(server.submit("labels", "named.csv", "text/csv").exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want-named.prn"));
    ASSERT_TRUE(printer_settings("0", "1", "no"));

    // A bad list: refused in the answer, the job ends aborted with the
    // reason, and nothing reaches the device.
    dir.write("out/labels.prn", "");
    dir.write("bad.csv", "Ann," + std::string(45, 'x') + "\n");
    EXPECT_EQ(status_code(server.ipptool("labels", "print-job.test", {"-tv", "-f", "bad.csv"}, {{"FORMAT", "text/csv"}}).out),
              "client-error-document-format-error");
    const auto bad = server.finished_state("labels", ++job);
    EXPECT_EQ(bad.state, "aborted");
    EXPECT_NE(bad.message.find("at most 40 characters"), std::string::npos) << bad.message;
    EXPECT_EQ(dir.read("out/labels.prn"), "");
    // The reason reads as plain text, where clients escape straight quotes.
    dir.write("unprintable.csv", "S\xc3\xa3o Paulo\n");
    const auto refused = server.ipptool("labels", "print-job.test", {"-tv", "-f", "unprintable.csv"}, {{"FORMAT", "text/csv"}}).out;
    EXPECT_NE(refused.find("\u201c\xc3\xa3\u201d is not in the label's character table"), std::string::npos) << refused;
    EXPECT_EQ(server.finished_state("labels", ++job).message,
              "line 1, field 1: \u201c\xc3\xa3\u201d is not in the label's character table (code page 437)");
    // tgprint jobs says why a job ended without printing.
    const std::string jobs = server.tgprint({"jobs", "-d", "labels"}).out;
    EXPECT_NE(jobs.find("aborted      test             Untitled: line 1, field 2: a label line holds at most 40 characters"), std::string::npos)
        << jobs;
    // So does the printer's page of label jobs, linked from its other pages.
    const std::string page = http_get(server.port(), "/labels/labeljobs");
    EXPECT_NE(page.find("<td>Not printed; stopped at "), std::string::npos) << page;
    EXPECT_NE(page.find("<td>line 1, field 2: a label line holds at most 40 characters"), std::string::npos) << page;
    EXPECT_NE(http_get(server.port(), "/labels/").find("href=\"/labels/labeljobs\""), std::string::npos);
    // A held job is released there, by a form of that page only.
    dir.write("held.test", ipp_request("Print later", "Print-Job",
                                       " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format text/csv\n"
                                       " GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n FILE $filename\n STATUS successful-ok\n"));
    ASSERT_EQ(server.ipptool("labels", "held.test", {"-t", "-f", "list.csv"}).exit_code, 0);
    const std::string release = "&job-id=" + std::to_string(++job) + "&action=release";
    EXPECT_NE(http_post(server.port(), "/labels/labeljobs", "session=forged" + release).find("not sent from this page"), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", job, std::chrono::seconds(1)).state, "pending-held");
    const std::string session = form_token(server.port(), "/labels/labeljobs");
    ASSERT_FALSE(session.empty());
    EXPECT_NE(http_post(server.port(), "/labels/labeljobs", "session=" + session + release).find("released"), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", job).state, "completed");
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
    std::filesystem::create_directory(dir.file("out/port"));
    dir.write("out/port/labels.prn", "");
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpa", "-v", server.device("port/labels.prn")}).exit_code, 0);
    std::filesystem::remove_all(dir.file("out/port"));
    dir.write("list.csv", "Ann Example,12 High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpa", "-o", "want.prn", "list.csv"}).exit_code, 0);
    ASSERT_EQ(server.submit("labels", "list.csv", "text/csv").exit_code, 0);
    wait_until([&] { return dir.read("tgprint.log").find("Unable to open device") != std::string::npos; }, std::chrono::seconds(5));
    const std::string waiting = server.finished_state("labels", 1, std::chrono::seconds(1)).state;
    EXPECT_TRUE(waiting == "pending" || waiting == "processing") << waiting;

    std::filesystem::create_directory(dir.file("out/port"));
    dir.write("out/port/labels.prn", "");
    EXPECT_EQ(server.finished_state("labels", 1, std::chrono::seconds(30)).state, "completed");
    EXPECT_EQ(dir.read("out/port/labels.prn"), dir.read("want.prn"));
}

// ipptool's IPP Everywhere tests (with the IPP/1.1 and 2.0 tests they take
// in) pass whole on a label printer, with a PDF, a PWG raster and an Apple
// raster document, over ipp and over ipps; the IPP/1.1 and 2.0 tests pass
// with an address list too. Debian ships none of the suites' own sample
// documents: ipptool stops reading a suite at the first test that sends one,
// where every test left is for paper sizes or resolutions a label printer
// does not have.
TEST(Tgprint, ConformanceTestsOfIpptool) {
    if (::access("/usr/share/cups/ipptool/ipp-everywhere.test", R_OK) != 0 || ::access("/usr/bin/gs", X_OK) != 0) {
        GTEST_SKIP() << "ipptool's tests or Ghostscript are not installed (scripts/setup.sh installs them)";
    }
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("list.csv", "Ann,Street\n");
    // A line across a page the size of a label, as a desktop sends it.
    const auto render = [&](const std::string& file, std::vector<std::string> device) {
        std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-r240", "-dDEVICEWIDTHPOINTS=338", "-dDEVICEHEIGHTPOINTS=60"};
        args.insert(args.end(), device.begin(), device.end());
        args.insert(args.end(), {"-sOutputFile=" + file, "-c", "newpath 20 20 moveto 300 40 lineto stroke showpage quit"});
        return run_in(dir, "/usr/bin/gs", args).exit_code;
    };
    const std::vector<std::string> raster = {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"};
    ASSERT_EQ(render("label.pdf", {"-sDEVICE=pdfwrite"}), 0);
    ASSERT_EQ(render("label.pwg", {"-sDEVICE=pwgraster", raster[0], raster[1]}), 0);
    ASSERT_EQ(render("label.urf", {"-sDEVICE=appleraster", raster[0], raster[1]}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a printer up for a second at least
    const std::string ipp_uri = server.printer_uri("labels"), ipps_uri = "ipps" + ipp_uri.substr(3);
    RunOptions here;
    here.cwd = dir.path();
    here.env = {{"HOME", dir.path()}};  // certificates met are remembered in the test's folder
    const auto run_suite = [&](const std::string& uri, const std::string& document, const std::string& suite) {
        const auto r = run_program("/usr/bin/ipptool", {"-I", "-t", "-f", dir.file(document), uri, suite}, here);
        std::size_t passed = 0;
        for (std::size_t at = 0; (at = r.out.find("[PASS]", at)) != std::string::npos; ++at) ++passed;
        std::cout << suite << " with " << document << " over " << uri.substr(0, uri.find(':')) << ": " << passed << " tests pass\n";
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(r.out.find("[FAIL]"), std::string::npos) << r.out;
        return r.out;
    };
    // Whether ipptool's output has the test `name` passed.
    const auto passes = [](const std::string& out, const std::string& name) {
        const std::size_t at = out.find("    " + name + " ");
        return at != std::string::npos && out.substr(at, out.find('\n', at) - at).ends_with("[PASS]");
    };
    for (const std::string suite : {"ipp-1.1.test", "ipp-2.0.test"}) {
        SCOPED_TRACE(suite);
        EXPECT_TRUE(passes(run_suite(ipp_uri, "list.csv", suite), "RFC 8011 section 4.2.1: Print-Job Operation"));
    }
    for (const std::string& uri : {ipp_uri, ipps_uri}) {
        for (const std::string document : {"label.pdf", "label.pwg", "label.urf"}) {
            SCOPED_TRACE(uri + " " + document);
            const std::string out = run_suite(uri, document, "ipp-everywhere.test");
            EXPECT_TRUE(passes(out, "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes")) << out;
            // copies-supported says more than one copy for each format, so the test of copies is made.
            EXPECT_TRUE(passes(out, "Print-Job with copies")) << out;
            if (document != "label.pdf") {
                EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
            }
        }
    }
    // Asked again and again, the printer answers with the same attributes,
    // each once, whatever the document: every copy asked for is printed.
    dir.write("all-attributes.test",
              ipp_request("All printer attributes", "Get-Printer-Attributes", " ATTR mimeMediaType document-format $FORMAT\n STATUS successful-ok\n"));
    for (const char* format : {"image/pwg-raster", "image/urf", "text/csv", "application/vnd.cups-raw"}) {
        SCOPED_TRACE(format);
        std::string answer;
        for (int i = 0; i < 3; ++i) answer = server.ipptool("labels", "all-attributes.test", {"-tv"}, {{"FORMAT", format}}).out;
        EXPECT_NE(answer.find("[PASS]"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Duplicate"), std::string::npos) << answer;
        EXPECT_EQ(value_of(answer, " copies-supported (rangeOfInteger) = "), "1-999");
    }
}

// Documents sent without a format are known by their content: a driver's
// stream goes out unchanged, a list prints as a list, also from a plain
// `tgprint submit`.
TEST(Tgprint, DocumentsWithoutAFormatAreKnownByTheirContent) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("list.csv", "Ann Example;12 High Street;Springfield\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "-o", "want.prn", "list.csv"}).exit_code, 0);
    dir.write("raw.prn", "\x1b@ a stream \x01\x02\x0c");
    // A picture in a desktop format, here asked for as its icon on one label.
    dir.write("dot.xpm", "/* XPM */\nstatic char *d[] = {\n\"2 1 2 1\",\n\"  c None\",\n\". c #000000\",\n\". \"};\n");
    ASSERT_EQ(run_in(dir, bin("tgicon"), {"dot.xpm", "dot.ICN"}).exit_code, 0);
    ASSERT_EQ(run_in(dir, bin("tgjob"), {"-i", "dot.ICN"}).exit_code, 0);
    RunOptions to_file;
    to_file.cwd = dir.path();
    to_file.env = {{"TG_LPT1", dir.file("want-dot.prn")}};
    ASSERT_EQ(run_program(bin("escpc"), {"x"}, to_file).exit_code, 0);
    int job = 0;
    for (const auto& [file, want] : {std::pair<std::string, std::string>{"list.csv", dir.read("want.prn")}, {"raw.prn", dir.read("raw.prn")},
                                     {"dot.xpm", dir.read("want-dot.prn")}}) {
        SCOPED_TRACE(file);
        dir.write("out/labels.prn", "");
        ASSERT_EQ(server.submit("labels", file, "application/octet-stream", file == "dot.xpm" ? "print-as-icon.test" : "print-job.test").exit_code, 0);
        EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
        EXPECT_EQ(dir.read("out/labels.prn"), want);
    }
    dir.write("out/labels.prn", "");
    const auto submitted = server.tgprint({"submit", "-d", "labels", "list.csv"});
    ASSERT_EQ(submitted.exit_code, 0) << submitted.err;
    EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
}

// `tgprint drivers` answers without a server and touches no folder.
TEST(Tgprint, DriversAreListedWithoutAServer) {
    TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    o.env = {{"HOME", dir.path()}, {"XDG_RUNTIME_DIR", dir.path()}, {"XDG_STATE_HOME", ""}};
    const auto r = run_program(bin("tgprint"), {"drivers"}, o);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(std::size_t(std::count(r.out.begin(), r.out.end(), '\n')), tg::all_drivers().size());
    EXPECT_EQ(r.out.rfind("escpa \"Tagwell labels on ", 0), 0u) << r.out;
    EXPECT_TRUE(dir.names().empty());
}

// A server killed at any moment leaves the state it had or the one it was
// saving, whole: no printer it had saved is lost.
TEST(Tgprint, AStateCutShortByAKillIsNeverLeft) {
    TempDir dir;
    const auto printers_in_state = [&] {
        const std::string state = dir.exists("tgprint.state") ? dir.read("tgprint.state") : "";
        std::size_t opened = 0, closed = 0;
        for (std::size_t at = 0; (at = state.find("<Printer ", at)) != std::string::npos; ++at) ++opened;
        for (std::size_t at = 0; (at = state.find("</Printer>", at)) != std::string::npos; ++at) ++closed;
        EXPECT_EQ(opened, closed) << state;
        return opened;
    };
    std::size_t saved = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        PrivateTgprint server(dir);
        // One printer saved for sure, then a second one while the kill comes.
        for (const std::string& name : {"a" + std::to_string(round), "b" + std::to_string(round)}) {
            ASSERT_TRUE(server.add_file_printer(name, "escpa"));
            if (name[0] == 'b') break;
            // Saved within a second or two, without any other request.
            wait_until([&] { return printers_in_state() > saved; }, std::chrono::seconds(3));
            ASSERT_GT(printers_in_state(), saved);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
        ::kill(server.pid(), SIGKILL);
        const std::size_t now = printers_in_state();
        EXPECT_GT(now, saved);
        saved = now;
    }
}

// Label settings are taken in every spelling of yes and no, a value that is
// none of the choices ends the job with the reason, and `tgprint options`
// lists them.
TEST(Tgprint, LabelSettingsAreHonest) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("set.test", ipp_request("Print with settings", "Print-Job",
                                      " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format text/csv\n"
                                      " GROUP job-attributes-tag\n ATTR keyword tagwell-header $ENV[HEADER]\n ATTR integer tagwell-font $ENV[FONT]\n"
                                      " FILE $filename\n STATUS successful-ok\n"));
    dir.write("named.csv", "name,street\nAnn,High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "--header", "-o", "want.prn", "named.csv"}).exit_code, 0);
    struct Case {
        std::string header, font, state, message;
    } cases[] = {
        {"true", "0", "completed", "Job completed."},
        {"on", "0", "completed", "Job completed."},
        {"maybe", "0", "aborted", "tagwell-header=maybe: give auto, yes or no"},
        {"yes", "999", "aborted", "tagwell-font=999: give a whole number from 0 to 255"},
    };
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header + " " + c.font);
        dir.write("out/labels.prn", "");
        // Settings that cannot print are refused in the answer as well.
        const auto sent = server.ipptool("labels", "set.test", {"-tv", "-f", "named.csv"}, {{"HEADER", c.header}, {"FONT", c.font}});
        EXPECT_EQ(status_code(sent.out), c.state == "completed" ? "successful-ok" : "client-error-document-format-error");
        const auto done = server.finished_state("labels", ++job);
        EXPECT_EQ(done.state, c.state);
        EXPECT_EQ(done.message, c.message);
        EXPECT_EQ(dir.read("out/labels.prn"), c.state == "completed" ? dir.read("want.prn") : "");
    }
    // The printer offers its label stock and its dialect's resolution.
    dir.write("media.test", ipp_request("Media", "Get-Printer-Attributes",
                                        " ATTR keyword requested-attributes media-default,printer-resolution-default\n"
                                        " STATUS successful-ok\n DISPLAY media-default\n DISPLAY printer-resolution-default\n"));
    const std::string media = server.ipptool("labels", "media.test", {"-tv"}).out;
    EXPECT_EQ(value_of(media, "media-default (keyword) = "), "oe_tagwell-label_4.7x0.83in") << media;
    EXPECT_EQ(value_of(media, "printer-resolution-default (resolution) = "), "240x72dpi") << media;
    const auto options = server.tgprint({"options", "-d", "labels"});
    EXPECT_EQ(options.exit_code, 0) << options.err;
    for (const char* name : {"tagwell-font", "tagwell-copies", "tagwell-across", "tagwell-header", "tagwell-icon", "tagwell-picture",
                             "tagwell-lines", "tagwell-first"}) {
        EXPECT_NE(options.out.find(name), std::string::npos) << name << options.out;
    }
}

// An address book's export prints over IPP as tgmerge prints it with the
// same choices: its character set and separator, line templates, and which
// records.
TEST(Tgprint, ListChoicesAsJobAttributesPrintAsTgmergePrints) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("export.csv", "First Name;Last Name;City;Copies\r\nAnn;Example;Springfield;1\r\nBob;M\xfcller;K\xf6ln;2\r\nCy;Young;York;1\r\n");
    dir.write("choices.test", ipp_request("Print a list with choices", "Print-Job",
                                          " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format text/csv\n"
                                          " GROUP job-attributes-tag\n ATTR keyword tagwell-header yes\n"
                                          " ATTR keyword tagwell-separator semicolon\n ATTR text tagwell-encoding WINDOWS-1252\n"
                                          " ATTR text tagwell-lines \"{First Name} {Last Name}|{City}\"\n"
                                          " ATTR integer tagwell-first 2\n ATTR integer tagwell-count 1\n ATTR text tagwell-copies-field Copies\n"
                                          " FILE $filename\n STATUS successful-ok\n"));
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "--header", "--separator", ";", "--encoding", "WINDOWS-1252", "--line",
                                           "{First Name} {Last Name}", "--line", "{City}", "--first", "2", "--count", "1", "--copies-field", "Copies", "-o", "want.prn",
                                           "export.csv"})
                  .exit_code,
              0);
    EXPECT_NE(dir.read("want.prn").find("Bob M\x81ller"), std::string::npos);
    ASSERT_EQ(server.ipptool("labels", "choices.test", {"-t", "-f", "export.csv"}).exit_code, 0);
    const auto done = server.finished_state("labels", 1);
    EXPECT_EQ(done.state, "completed") << done.message;
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
}

// Address books sent to a server in Austria: a contact there posts without
// the country line, a name too long for the label is broken as tgmerge
// breaks it, and the job's log says so.
TEST(Tgprint, AddressBooksPostFromTheServersCountryAndTheLogNamesWhatWasFitted) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const char* before = std::getenv("LANG");
    const std::string kept = before ? before : "";
    ::setenv("LANG", "de_AT.UTF-8", 1);
    PrivateTgprint server(dir);
    before ? ::setenv("LANG", kept.c_str(), 1) : ::unsetenv("LANG");
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const std::string books = std::string(TG_SOURCE_DIR) + "/tests/address-books/";
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "--home-country", "DE", "-o", "in-germany.prn", books + "seven-lines.vcf"}).exit_code, 0);
    int job = 0;
    for (const std::string book : {"seven-lines.vcf", "long-name.vcf"}) {
        SCOPED_TRACE(book);
        ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "--home-country", "AT", "-o", "want.prn", books + book}).exit_code, 0);
        dir.write("out/labels.prn", "");
        ASSERT_EQ(server.submit("labels", books + book, "text/vcard").exit_code, 0);
        const auto done = server.finished_state("labels", ++job);
        EXPECT_EQ(done.state, "completed") << done.message;
        EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
        EXPECT_NE(dir.read("out/labels.prn"), dir.read("in-germany.prn"));
    }
    EXPECT_NE(dir.read("tgprint.log").find("Fitted to the label, line 4 (Prof. Dr. Friederike von Hohenzollern-Sigmaringen): name broken at a word."),
              std::string::npos)
        << dir.read("tgprint.log");
}

// A job made without its document (what `lp -h` leaves behind) is cancelled
// after a while, the server stops on SIGTERM whatever its queue holds, and
// such jobs stay in its history across a restart.
TEST(Tgprint, AJobWhoseDocumentNeverComesIsCancelled) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    const auto server = std::make_unique<PrivateTgprint>(dir, std::vector<std::string>{"document-wait=2"});
    ASSERT_TRUE(server->add_file_printer("labels", "escpc"));
    dir.write("list.csv", "Ann Example\n");
    ASSERT_EQ(server->submit("labels", "list.csv", "text/csv").exit_code, 0);
    ASSERT_EQ(server->finished_state("labels", 1).state, "completed");
    dir.write("create.test", ipp_request("Create a job", "Create-Job", " ATTR name requesting-user-name test\n STATUS successful-ok\n"));
    ASSERT_EQ(server->ipptool("labels", "create.test", {"-t"}).exit_code, 0);
    const auto orphan = server->finished_state("labels", 2, std::chrono::seconds(10));
    EXPECT_EQ(orphan.state, "canceled");
    EXPECT_EQ(orphan.message, "no document came within 2 seconds");
    // Another one waits in the queue as the server is told to stop.
    ASSERT_EQ(server->ipptool("labels", "create.test", {"-t"}).exit_code, 0);
    EXPECT_TRUE(server->stop()) << "still running five seconds after SIGTERM";
    // Started again, the server keeps its history: the jobs that had no
    // document are forgotten alone, and no job number comes twice.
    const PrivateTgprint again(dir);
    EXPECT_EQ(again.finished_state("labels", 1).state, "completed");
    ASSERT_EQ(again.submit("labels", "list.csv", "text/csv").exit_code, 0);
    EXPECT_EQ(again.finished_state("labels", 4).state, "completed");
}

// A network printer switched off and on, during a job and between two jobs:
// each job is sent again from its start once the printer is back, and is
// completed only when the printer took every byte of it.
TEST(Tgprint, AJobIsCompletedOnlyWhenThePrinterTookEveryByte) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    NetworkPrinter printer;
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpa", "-v", printer.device()}).exit_code, 0);
    dir.write("list.csv", "Ann Example,12 High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpa", "-o", "want.prn", "list.csv"}).exit_code, 0);
    // A held job keeps the connection open after the job before it is done.
    dir.write("held.test", ipp_request("Print later", "Print-Job",
                                       " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format text/csv\n"
                                       " GROUP job-attributes-tag\n ATTR keyword job-hold-until indefinite\n"
                                       " FILE $filename\n STATUS successful-ok\n"));
    ASSERT_EQ(server.ipptool("labels", "held.test", {"-t", "-f", "list.csv"}).exit_code, 0);

    std::string stream(4 << 20, '\0');
    for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = char(i * 7 % 251);
    dir.write("stream.prn", stream);
    printer.hold_after(64 << 10);  // mid-job, however fast the machine
    ASSERT_EQ(server.submit("labels", "stream.prn", "application/vnd.cups-raw").exit_code, 0);
    ASSERT_TRUE(printer.wait_for_bytes(64 << 10, std::chrono::seconds(10)));
    printer.restart(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.finished_state("labels", 2, std::chrono::seconds(30)).state, "completed") << dir.read("tgprint.log");
    ASSERT_GE(printer.connections().size(), 2u);
    EXPECT_TRUE(printer.connections().back() == stream) << printer.connections().back().size() << " bytes";
    EXPECT_NE(dir.read("tgprint.log").find("broke the connection"), std::string::npos);

    // Off and on while nothing is sent: the held job finds the connection dead.
    printer.restart(std::chrono::milliseconds(0));
    dir.write("release.test", ipp_request("Release", "Release-Job",
                                          " ATTR integer job-id 1\n ATTR name requesting-user-name test\n STATUS successful-ok\n"));
    ASSERT_EQ(server.ipptool("labels", "release.test", {"-t"}).exit_code, 0);
    EXPECT_EQ(server.finished_state("labels", 1, std::chrono::seconds(30)).state, "completed");
    EXPECT_EQ(printer.connections().back(), dir.read("want.prn"));
}

// Twenty senders at once, fifty lists each, and the printer switched off and
// on in the middle: every job is on the paper exactly once, and the server
// holds no more memory after the run than a little for the jobs it keeps.
TEST(Tgprint, ManySendersAndAPrinterRestartLoseAndDoubleNoJob) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    constexpr int SENDERS = 20, LISTS = 50;
    TempDir dir;
    PrivateTgprint server(dir, {"max-jobs=2000", "max-user-jobs=2000", "keep-jobs=2000"});
    NetworkPrinter printer;
    ASSERT_EQ(server.tgprint({"add", "-d", "labels", "-m", "escpc", "-v", printer.device()}).exit_code, 0);
    // Each list names itself on its label; its stream is the same but for that name.
    const auto name = [](int sender, int list) {
        char text[16];
        std::snprintf(text, sizeof text, "Label %02d-%02d", sender, list);
        return std::string(text);
    };
    dir.write("model.csv", name(0, 0) + ",12 High Street\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "-o", "model.prn", "model.csv"}).exit_code, 0);
    const std::string model = dir.read("model.prn");
    const std::size_t at = model.find(name(0, 0));
    ASSERT_NE(at, std::string::npos);
    for (int s = 0; s < SENDERS; ++s) {
        std::string requests;
        for (int l = 0; l < LISTS; ++l) {
            const std::string file = "list-" + std::to_string(s) + "-" + std::to_string(l) + ".csv";
            dir.write(file, name(s, l) + ",12 High Street\n");
            requests += ipp_request("Print a list", "Print-Job",
                                    " ATTR name requesting-user-name sender" + std::to_string(s) +
                                        "\n ATTR mimeMediaType document-format text/csv\n FILE " + dir.file(file) + "\n STATUS successful-ok\n");
        }
        dir.write("sender-" + std::to_string(s) + ".test", requests);
    }

    [[maybe_unused]] const long before = kilobytes(server.pid(), "VmRSS");
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int s = 0; s < SENDERS; ++s) {
        senders.emplace_back([&, s] {
            if (server.ipptool("labels", "sender-" + std::to_string(s) + ".test", {"-t"}).exit_code != 0) ++refused;
        });
    }
    ASSERT_TRUE(printer.wait_for_bytes(300 * model.size(), std::chrono::seconds(60)));
    printer.restart(std::chrono::milliseconds(1000));
    for (auto& t : senders) t.join();
    EXPECT_EQ(refused, 0);
    // Jobs print in the order they came whole, not by number: wait for all.
    dir.write("completed.test", ipp_request("Jobs", "Get-Jobs",
                                            " ATTR name requesting-user-name test\n ATTR keyword which-jobs completed\n"
                                            " ATTR integer limit 5000\n ATTR keyword requested-attributes job-id\n STATUS successful-ok\n"));
    // As long as jobs go on being completed, however slowly the machine runs.
    int completed = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         completed < SENDERS * LISTS && std::chrono::steady_clock::now() < until;) {
        const std::string out = server.ipptool("labels", "completed.test", {"-tv"}).out;
        int now = 0;
        for (std::size_t p = out.find("job-id (integer)"); p != std::string::npos; p = out.find("job-id (integer)", p + 1)) ++now;
        if (now > completed) until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        completed = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(completed, SENDERS * LISTS);

    // Each whole stream once; the one cut by the restart may stand half as well.
    std::string paper;
    for (const std::string& c : printer.connections()) paper += c + '\n';
    std::vector<std::string> wrong;
    for (int s = 0; s < SENDERS; ++s) {
        for (int l = 0; l < LISTS; ++l) {
            std::string stream = model;
            stream.replace(at, name(s, l).size(), name(s, l));
            int times = 0;
            for (std::size_t p = paper.find(stream); p != std::string::npos; p = paper.find(stream, p + 1)) ++times;
            if (times != 1) wrong.push_back(name(s, l) + " printed " + std::to_string(times) + " times");
        }
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " lists wrong, the first: " << wrong.front();
#if !defined(__SANITIZE_ADDRESS__)  // whose own memory hides the server's
    // The 1,000 jobs it keeps take about 7 MB: what each job kept beyond
    // its record (a document, a stream, a buffer) would be far more.
    EXPECT_LT(kilobytes(server.pid(), "VmRSS") - before, 12 * 1024);
#endif
}

// Raster pages as a desktop renders them: a page the size of the whole label
// stock's width and two labels long prints as it is across two labels; a
// letter page is fitted to one label, its shape kept.
TEST(Tgprint, RasterPagesPrintOnTheLabelStock) {
    if (::access("/usr/bin/ipptool", X_OK) != 0 || ::access("/usr/bin/gs", X_OK) != 0) {
        GTEST_SKIP() << "ipptool or Ghostscript is not installed (scripts/setup.sh installs them)";
    }
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpa"));
    const auto render = [&](const std::string& file, int width_pt, int height_pt, const std::string& box) {
        return run_in(dir, "/usr/bin/gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r240x240",
                                           "-dDEVICEWIDTHPOINTS=" + std::to_string(width_pt), "-dDEVICEHEIGHTPOINTS=" + std::to_string(height_pt),
                                           "-dcupsColorSpace=18", "-dcupsBitsPerColor=8", "-sOutputFile=" + file, "-c",
                                           box + " rectfill showpage"})
            .exit_code;
    };
    // 4.7 x 3 inches, a box an inch wide and 2.5 high; a letter page (11 inches
    // fitted into 1.5) with a box twice as wide as high.
    ASSERT_EQ(render("long.pwg", 338, 216, "72 18 72 180"), 0);
    ASSERT_EQ(render("letter.pwg", 612, 792, "100 300 400 200"), 0);
    struct Case {
        const char* file;
        double width, height;
    } cases[] = {{"long.pwg", 1.0, 2.5}, {"letter.pwg", 400 / 72.0 * 1.5 / 11, 200 / 72.0 * 1.5 / 11}};
    int job = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dir.write("out/labels.prn", "");
        ASSERT_EQ(server.submit("labels", c.file, "image/pwg-raster").exit_code, 0);
        EXPECT_EQ(server.finished_state("labels", ++job).state, "completed");
        const Extent e = drawn_extent(dir.read("out/labels.prn"));
        EXPECT_NEAR(e.width, c.width, 0.05);
        EXPECT_NEAR(e.height, c.height, 0.05);
    }
}

// Where an Avahi daemon runs, desktops find the printers by DNS-SD, as IPP
// printers of the subtypes _print and _universal, also a printer added while
// the server runs, and again after the daemon restarted. The formats in the
// pdl key are whole, those desktops choose by first. (Where no daemon runs,
// the other tests show the server works.)
TEST(Tgprint, AdvertisedByDnsSdWhereAvahiRuns) {
    for (const char* tool : {"/usr/bin/unshare", "/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/ippfind", "/usr/sbin/ip"}) {
        if (::geteuid() != 0 || ::access(tool, X_OK) != 0) GTEST_SKIP() << "needs root and " << tool << " (scripts/setup.sh installs it)";
    }
    TempDir dir;
    const auto world = run_program("/usr/bin/unshare", {"--mount", "--pid", "--fork", "--mount-proc", "--net", "/bin/sh",
                                                        std::string(TG_SOURCE_DIR) + "/tests/dnssd_world.sh", bin("tgprint"), dir.path()});
    for (const char* subtype : {"_print", "_universal"}) {
        EXPECT_NE(world.out.find(std::string(subtype) + ": ipp://"), std::string::npos) << world.out << world.err << dir.read("avahi.log");
        EXPECT_NE(world.out.find(":8631/ipp/print/labels"), std::string::npos);
    }
    EXPECT_NE(world.out.find("again _print: ipp://"), std::string::npos) << world.out << dir.read("tgprint.log");
    const std::string pdl = value_of(world.out, "pdl: ");
    EXPECT_LE(pdl.size(), 251u);
    EXPECT_EQ(pdl.rfind("image/urf,image/pwg-raster,text/csv,text/vcard,text/plain,image/png,image/jpeg,", 0), 0u) << pdl;
    for (std::size_t at = 0; at < pdl.size();) {
        const std::size_t comma = std::min(pdl.find(',', at), pdl.size());
        const std::string format = pdl.substr(at, comma - at);
        EXPECT_TRUE(format.find('/') != std::string::npos && std::isalpha(static_cast<unsigned char>(format.back()))) << pdl;
        at = comma + 1;
    }
}

// The draft named on a print page.
std::string draft_of(const std::string& page) {
    const std::string field = "name=\"draft\" value=\"";
    const std::size_t at = page.find(field);
    return at == std::string::npos ? "" : page.substr(at + field.size(), page.find('"', at + field.size()) - at - field.size());
}

// A browser prints a list from the printer's page: it sees the labels a page
// at a time as the printer will print them, and Print puts on the device
// exactly what tgmerge makes of the list; a picture prints as it prints
// over IPP. A list that cannot be printed shows why, and makes no job; an
// upload over the limit is refused unread.
TEST(Tgprint, APrintPageShowsTheLabelsBeforeTheyPrint) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir, {"max-upload-kb=64"});
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    const std::string list = "Ann Example,12 High Street,Springfield\nBob Jones,3 Mill Lane,Town\nCy Young,4 Oak Road,York\n";
    dir.write("three.csv", list);
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "-n", "2", "-o", "want.prn", "three.csv"}).exit_code, 0);
    const std::string token = form_token(server.port(), "/labels/print");
    ASSERT_FALSE(token.empty());
    const auto post = [&](const std::vector<std::pair<std::string, std::string>>& fields, const std::string& name, const std::string& content) {
        std::vector<std::pair<std::string, std::string>> all{{"session", token}};
        all.insert(all.end(), fields.begin(), fields.end());
        return http_post(server.port(), "/labels/print", multipart_form(all, "list", name, content), MULTIPART);
    };
    const std::string shown = post({{"copies", "2"}}, "three.csv", list);
    EXPECT_NE(shown.find("6 labels"), std::string::npos) << shown;
    EXPECT_NE(shown.find("three.csv, as the printer will print it."), std::string::npos);
    EXPECT_NE(shown.find("<img src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos) << shown;
    EXPECT_NE(shown.find("alt=\"Ann Example\""), std::string::npos);
    const std::string draft = draft_of(shown);
    ASSERT_EQ(draft.size(), 32u) << shown;
    EXPECT_EQ(dir.read("out/labels.prn"), "");  // nothing printed before Print
    // Print sends the draft as a job; the draft is then gone.
    const std::string printing = post({{"draft", draft}, {"copies", "2"}, {"action", "print"}}, "", "");
    EXPECT_NE(printing.find("Printing job 1."), std::string::npos) << printing.substr(printing.find("id=\"preview\""));
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
    EXPECT_NE(post({{"draft", draft}, {"action", "print"}}, "", "").find("Choose a list or a picture"), std::string::npos);
    // The jobs page shows the job's first labels, kept after the job's file went.
    EXPECT_NE(http_get(server.port(), "/labels/labeljobs").find("<img src=\"/labels/labeljobs?thumbnail=1\" alt=\"Ann Example\""), std::string::npos);
    const std::string thumbnail = http_get(server.port(), "/labels/labeljobs?thumbnail=1");
    EXPECT_NE(thumbnail.find("Content-Type: image/png"), std::string::npos) << thumbnail;
    EXPECT_NE(thumbnail.find("\x89PNG"), std::string::npos);

    // Pages of ten labels.
    std::string long_list;
    for (int i = 1; i <= 25; ++i) long_list += "Person " + std::to_string(i) + ",Street\n";
    const std::string first_page = post({}, "long.csv", long_list);
    EXPECT_NE(first_page.find("labels 1 to 10, page 1 of 3"), std::string::npos) << first_page;
    const std::string last_page = post({{"draft", draft_of(first_page)}, {"page", "3"}}, "", "");
    EXPECT_NE(last_page.find("labels 21 to 25, page 3 of 3"), std::string::npos) << last_page;
    EXPECT_NE(last_page.find("alt=\"Person 21\""), std::string::npos);
    EXPECT_NE(last_page.find("value=\"2\">Previous labels"), std::string::npos);

    // A picture prints as an IPP client's picture prints.
    dir.write("box.pbm", "P1\n8 4\n11111111\n10000001\n10000001\n11111111\n");
    dir.write("out/labels.prn", "");
    ASSERT_EQ(server.submit("labels", "box.pbm", "image/x-portable-bitmap").exit_code, 0);
    ASSERT_EQ(server.finished_state("labels", 2).state, "completed");
    const std::string by_ipp = dir.read("out/labels.prn");
    dir.write("out/labels.prn", "");
    const std::string picture = post({}, "box.pbm", dir.read("box.pbm"));
    EXPECT_NE(picture.find("1 label<"), std::string::npos) << picture;
    EXPECT_NE(post({{"draft", draft_of(picture)}, {"action", "print"}}, "", "").find("Printing job 3."), std::string::npos);
    EXPECT_EQ(server.finished_state("labels", 3).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), by_ipp);

    const std::string bad = post({}, "bad.csv", "S\xc3\xa3o Paulo\n");
    EXPECT_NE(bad.find("bad.csv cannot be printed: line 1, field 1:"), std::string::npos) << bad;
    EXPECT_EQ(bad.find("value=\"print\""), std::string::npos);
    EXPECT_NE(post({}, "driver.prn", "\x1b@ raw").find("neither an address list nor a picture"), std::string::npos);
    const std::string huge = post({}, "huge.csv", std::string(65 << 10, 'x'));
    EXPECT_NE(huge.find("larger than the limit of 64 KB"), std::string::npos) << huge;
    // A forged form (no token) is refused; no job was made by any of them.
    EXPECT_NE(http_post(server.port(), "/labels/print", multipart_form({}, "list", "three.csv", list), MULTIPART).find("not sent from this page"),
              std::string::npos);
    EXPECT_EQ(server.finished_state("labels", 4, std::chrono::seconds(1)).state, "");
}

// The same in a real browser: headless Chromium driven through the page as
// a person would, at desktop and phone width. The screenshots it makes are
// the README's. Every page it passes, the framework's among them, has
// nothing axe-core counts critical or serious for people who do not see
// the page or use no mouse.
TEST(Tgprint, APrintPageWorksInABrowser) {
    const std::string script = std::string(TG_SOURCE_DIR) + "/tests/browser/print_page.mjs";
    const std::string modules = std::string(TG_SOURCE_DIR) + "/tests/browser/node_modules/";
    if (::access("/usr/bin/chromium", X_OK) != 0 || ::access("/usr/bin/node", X_OK) != 0 || ::access("/usr/bin/ipptool", X_OK) != 0 ||
        ::access((modules + "playwright-core").c_str(), R_OK) != 0 || ::access((modules + "axe-core").c_str(), R_OK) != 0) {
        GTEST_SKIP() << "Chromium, Node.js, playwright-core or axe-core is not installed (scripts/setup.sh test installs them)";
    }
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    dir.write("three.csv", "Ann Example,12 High Street,Springfield\nBob Jones,3 Mill Lane,Town\nCy Young,4 Oak Road,York\n");
    dir.write("bad.csv", "Ann,S\xc3\xa3o Paulo\n");
    ASSERT_EQ(run_in(dir, bin("tgmerge"), {"-d", "escpc", "-o", "want.prn", "three.csv"}).exit_code, 0);
    const auto seen = run_in(dir, "/usr/bin/node", {script, "http://localhost:" + std::to_string(server.port()) + "/labels/print",
                                                   dir.file("three.csv"), dir.file("bad.csv"), dir.path(), "/security", "/logs", "/addprinter",
                                                   "/labels/jobs", "/labels/labeljobs", "/labels/media", "/labels/printing", "/labels/delete"});
    ASSERT_EQ(seen.exit_code, 0) << seen.err;
    EXPECT_NE(seen.out.find("\"barriers\":[]"), std::string::npos) << seen.err;
    EXPECT_NE(seen.out.find("\"heading\":\"3 labels\",\"alt\":\"Ann Example\""), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("\"redrawnInPlace\":true,\"printed\":\"Printing job 1."), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("\"refused\":\"bad.csv cannot be printed: line 1, field 2:"), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("\"printButtons\":0"), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("\"place\":\"Front office\\n52.0907\u00b0 N, 5.1214\u00b0 W\",\"outside\":[]"), std::string::npos) << seen.out;
    // The preview is drawn at 100 dots an inch: the stock, 4.7 inches, and margins.
    EXPECT_NE(seen.out.find("\"size\":[540,"), std::string::npos) << seen.out;
    EXPECT_EQ(server.finished_state("labels", 1).state, "completed");
    EXPECT_EQ(dir.read("out/labels.prn"), dir.read("want.prn"));
    EXPECT_NE(server.finished_state("labels", 2).state, "completed");
    for (const char* shot : {"print-page-desktop.png", "print-page-phone.png"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(shot))) << shot;
        if (const char* keep = std::getenv("TG_SCREENSHOTS")) std::filesystem::copy_file(dir.file(shot), std::string(keep) + "/" + shot, std::filesystem::copy_options::overwrite_existing);
    }
}

// Every page, tgprint's and the framework's, says its language, gives words
// for its home picture and a name to each form field, and marks its
// navigation, content and footer, for those who hear the page read rather
// than see it (axe-core checks them all in APrintPageWorksInABrowser, where
// Chromium is installed).
TEST(Tgprint, EveryPageHasALanguageLandmarksAndNamedFields) {
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
    for (const char* path : {"/", "/config", "/security", "/logs", "/addprinter", "/labels/", "/labels/config", "/labels/delete", "/labels/jobs",
                             "/labels/labeljobs", "/labels/media", "/labels/printing", "/labels/print"}) {
        SCOPED_TRACE(path);
        const std::string page = http_get(server.port(), path);
        for (const char* mark : {"<html lang=\"en\">", "<a class=\"btn\" href=\"/\"><img src=\"/navicon.png\" alt=\"Home\"></a>", "role=\"banner\"",
                                 "role=\"navigation\"", "role=\"main\"", "role=\"contentinfo\""}) {
            EXPECT_NE(page.find(mark), std::string::npos) << mark << "\n" << page;
        }
        EXPECT_EQ(page.find("<th></th>"), std::string::npos) << page;
        // The footer stands after the content, not inside it.
        const std::size_t main = page.find("role=\"main\""), footer = page.find("<div class=\"footer\"");
        int open = 0;
        for (std::size_t at = page.find("<div", main); at < footer; at = page.find("<div", at + 1)) ++open;
        for (std::size_t at = page.find("</div", main); at < footer; at = page.find("</div", at + 1)) --open;
        EXPECT_EQ(open, -1) << page;  // what is open after the main content's own <div>
        for (const char* field : {"<select ", "<input type=\"text\"", "<input type=\"number\"", "<input type=\"checkbox\""}) {
            for (std::size_t at = page.find(field); at != std::string::npos; at = page.find(field, at + 1)) {
                const std::string tag = page.substr(at, page.find('>', at) - at);
                EXPECT_TRUE(tag.find("aria-label=\"") != std::string::npos || tag.find(" id=\"") != std::string::npos) << tag;
            }
        }
    }
    // A page the framework writes in the browser's language says so; one in
    // a language the framework has no texts in is in English.
    for (const auto& [asked, said] : std::vector<std::pair<std::string, std::string>>{{"de-AT,de;q=0.9", "de"}, {"pt-BR, fr;q=0.5", "fr"}, {"pt", "en"}}) {
        EXPECT_NE(http_get(server.port(), "/labels/printing", asked).find("<html lang=\"" + said + "\">"), std::string::npos) << asked;
    }
    // The printing defaults' fields are named after their rows.
    EXPECT_NE(http_get(server.port(), "/labels/printing").find("<select aria-label=\"Scaling\" name=\"print-scaling\">"), std::string::npos);
}

// Where the server and a printer stand reads as text on their home pages and
// as a form on their Configuration pages, with no map from another site:
// for a printer made while the server runs and for one loaded from its
// state. The form saves only with the page's own token.
TEST(Tgprint, ThePlacePagesSayWhereThePrintersStandWithoutAMap) {
    struct Case {
        std::string home, config, location;
    } cases[] = {{"/", "/config", "Front desk"}, {"/labels/", "/labels/config", "Back office"}};
    const auto shows_places = [&](int port) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.home);
            const std::string home = http_get(port, c.home), config = http_get(port, c.config);
            EXPECT_NE(home.find("<tr><th>Location:</th><td>" + c.location + "<br>\n52.0907\u00b0 N, 5.1214\u00b0 W</td></tr>"), std::string::npos) << home;
            EXPECT_NE(config.find("name=\"location\" aria-label=\"Human-Readable Location\" placeholder=\"Human-Readable Location\"  value=\"" + c.location + "\""),
                      std::string::npos)
                << config;
            for (const std::string* page : {&home, &config}) EXPECT_EQ(page->find("openstreetmap"), std::string::npos) << *page;
        }
    };
    TempDir dir;
    {
        PrivateTgprint server(dir);
        ASSERT_TRUE(server.add_file_printer("labels", "escpc"));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.config);
            const std::string place = "&geo_location_lat=52.0907&geo_location_lon=-5.1214&location=";
            EXPECT_NE(http_post(server.port(), c.config, "session=forged" + place + "Elsewhere").find("Invalid form submission."), std::string::npos);
            const std::string token = form_token(server.port(), c.config);
            ASSERT_FALSE(token.empty());
            std::string posted = c.location;
            std::replace(posted.begin(), posted.end(), ' ', '+');
            const std::string saved = http_post(server.port(), c.config, "session=" + token + place + posted);
            EXPECT_NE(saved.find("<div class=\"banner\">Changes saved.</div>"), std::string::npos) << saved;
        }
        shows_places(server.port());
    }
    PrivateTgprint again(dir);
    shows_places(again.port());
}
