// An address list that arrives as a plain document, as a desktop's print
// queue sends it, with no option saying whether its first row names the
// columns: that row is taken for the header when it looks like names of
// columns, and printed as an address otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "lists/address_list.h"
#include "lists/list_layout.h"
#include "lists/list_text.h"
#include "private_tgprint.h"

using namespace tgtest;
using namespace tg;

namespace {

// First rows of the exports people print labels from, each with a contact.
const std::string GOOGLE =
    "First Name,Middle Name,Last Name,Organization Name,E-mail 1 - Value,Phone 1 - Value,Address 1 - Street,Address 1 - City,"
    "Address 1 - Postal Code,Address 1 - Country\n"
    "Ann,,Example,,ann@example.com,555 1234,12 High Street,Springfield,62701,USA\n";
const std::string OUTLOOK_GERMAN =
    "\"Anrede\",\"Vorname\",\"Nachname\",\"Firma\",\"Stra\xc3\x9f"
    "e gesch\xc3\xa4"
    "ftlich\",\"Ort gesch\xc3\xa4"
    "ftlich\",\"Postleitzahl gesch\xc3\xa4"
    "ftlich\",\"Land/Region gesch\xc3\xa4"
    "ftlich\",\"E-Mail-Adresse\"\r\n"
    "\"\",\"Hans\",\"M\xc3\xbcller\",\"\",\"Hauptstr. 5\",\"Berlin\",\"10115\",\"Deutschland\",\"hans@example.de\"\r\n";
const std::string LIBREOFFICE =
    "Title,First Name,Last Name,Company Name,Address Line 1,Address Line 2,City,State,ZIP,Country\n"
    "Ms,Ann,Example,,12 High Street,,Springfield,IL,62701,USA\n";

// The first record of `text` as a CSV list with `separator` reads it.
std::vector<ListField> first_row(const std::string& text, char separator) {
    ListReader reader(text, ListFormat::Csv, separator);
    std::vector<ListField> row;
    reader.next(row);
    return row;
}

// A Print-Job with the header setting in HEADER.
const std::string PRINT_WITH_HEADER = ipp_request("Print with a header choice", "Print-Job",
                                                  " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                                                  " GROUP job-attributes-tag\n ATTR keyword tagwell-header $ENV[HEADER]\n"
                                                  " FILE $filename\n STATUS successful-ok\n");
// A Print-Job naming the columns of label lines in FIELDS.
const std::string PRINT_FIELDS = ipp_request("Print chosen columns", "Print-Job",
                                             " ATTR name requesting-user-name test\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                                             " GROUP job-attributes-tag\n ATTR text tagwell-fields $ENV[FIELDS]\n"
                                             " FILE $filename\n STATUS successful-ok\n");

}  // namespace

// Rows of column names, of exports and of people's own lists, against
// address rows that must stay addresses however much they look like words.
TEST(ListHeaders, ColumnNamesAreToldFromAddresses) {
    struct Case {
        std::string row;
        char separator;
        bool names;
    } cases[] = {
        {GOOGLE, ',', true},
        {OUTLOOK_GERMAN, ',', true},
        {LIBREOFFICE, ',', true},
        {"First Name,Last Name,Street,City", ',', true},
        {"Name;Adresse;PLZ;Ort", ';', true},
        {"Vorname;Nachname;Stra\xc3\x9f" "e;Hausnummer;PLZ;Ort", ';', true},
        {"firstname,last_name,Address,Zip,CITY", ',', true},
        {"Name,Address 1,Address 2,Postcode", ',', true},
        {"Nom;Rue;Code postal;Ville", ';', true},
        {" Name ", ',', true},
        {"Ann Example;12 High Street;Springfield", ';', false},
        {"Hans M\xc3\xbcller,Hauptstr. 5,10115 Berlin", ',', false},
        {"Ann Example,Springfield", ',', false},
        {"Ann Example,Nome", ',', false},           // a town that is a column's name in Italian
        {"Ann Example,Nome,Alaska", ',', false},
        {"Ann Example;Postfach 12;Berlin", ';', false},
        {"Ort;Ort", ';', false},                    // names of columns differ
        {"ann@example.com,Name,City", ',', false},
        {",,", ',', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(looks_like_column_names(first_row(c.row, c.separator)), c.names);
    }
}

// A choice that names columns by name needs the header whatever the first
// row holds; numbers do not. vCard contacts and records parted by blank
// lines have no header row.
TEST(ListHeaders, ChoicesByNameNeedTheHeader) {
    const std::string unknown_names = "Who;Where\nAnn Example;Springfield\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> fields, lines;
        std::optional<std::string> copies_field;
        std::optional<ListFormat> format;  // none: known by its content
        bool header;
    } cases[] = {
        {"names unknown", unknown_names, {}, {}, {}, {}, false},
        {"a field by name", unknown_names, {"Where", "1"}, {}, {}, {}, true},
        {"fields by number", unknown_names, {"2", "1"}, {}, {}, {}, false},
        {"a line by name", unknown_names, {}, {"{Who}", "{2}"}, {}, {}, true},
        {"lines by number", unknown_names, {}, {"{1} {{2}}"}, {}, {}, false},
        {"copies by name", unknown_names, {}, {}, "Copies", {}, true},
        {"text records", "First Name;Last Name\n\nAnn\nExample\n", {}, {}, {}, ListFormat::Text, false},
        {"vCard", "BEGIN:VCARD\nVERSION:3.0\nFN:Name\nEND:VCARD\n", {}, {}, {}, {}, false},
        {"Windows-1252", "Stra\xdf" "e;Ort\nHauptstr. 5;Berlin\n", {}, {}, {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ListText text = read_list_text(c.text, "");
        LabelChoice choice;
        choice.fields = c.fields;
        choice.lines = c.lines;
        choice.copies_field = c.copies_field;
        settle_reading(text, c.format, std::nullopt, choice);
        EXPECT_EQ(first_row_is_header(text.text, choice), c.header);
    }
}

// Lists sent over IPP with no header option, as a CSV document and as bytes
// of no declared format: each prints as tgmerge prints it with its header
// option where the first row names columns, and without where it is an
// address. An option given is obeyed as before.
TEST(TgprintLists, AFirstRowOfColumnNamesIsTheHeaderWithoutAnOption) {
    if (::access("/usr/bin/ipptool", X_OK) != 0) GTEST_SKIP() << "ipptool is not installed (scripts/setup.sh installs it)";
    TempDir dir;
    PrivateTgprint server(dir);
    ASSERT_TRUE(server.add_file_printer("labels", "escpc")) << dir.read("tgprint.log");
    dir.write("header.test", PRINT_WITH_HEADER);
    dir.write("fields.test", PRINT_FIELDS);
    // tgmerge's labels of `list`, with its header option or without.
    const auto tgmerge = [&](const std::string& list, bool header, std::vector<std::string> more = {}) {
        dir.write("tgmerge.csv", list);
        std::vector<std::string> args = {"-d", "escpc", "-o", "want.prn"};
        if (header) args.push_back("--header");
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("tgmerge.csv");
        const auto made = run_in(dir, bin("tgmerge"), args);
        EXPECT_EQ(made.exit_code, 0) << made.err;
        return dir.read("want.prn");
    };
    int job = 0;
    // What the printer got of `list` sent as `how` says.
    const auto printed = [&](const std::string& list, const std::string& format, const std::string& how,
                             std::vector<std::pair<std::string, std::string>> env = {}) {
        dir.write("list.csv", list);
        dir.write("out/labels.prn", "");
        env.emplace_back("FORMAT", format);
        const auto sent = server.ipptool("labels", how, {"-t", "-f", "list.csv"}, env);
        EXPECT_EQ(sent.exit_code, 0) << sent.out;
        const auto done = server.finished_state("labels", ++job);
        EXPECT_EQ(done.state, "completed") << done.message;
        return dir.read("out/labels.prn");
    };

    const std::string semicolons = "Name;Adresse;PLZ;Ort\nHans M\xc3\xbcller;Hauptstr. 5;10115;Berlin\n";
    struct Case {
        const char* what;
        std::string list;
        bool header;
    } cases[] = {
        {"Google Contacts", GOOGLE, true},
        {"Outlook in German", OUTLOOK_GERMAN, true},
        {"LibreOffice's address list", LIBREOFFICE, true},
        {"names of one's own, parted by semicolons", semicolons, true},
        {"an address with a house number", "Ann Example;12 High Street;Springfield\nBob Miller;Mill Lane 3;Town\n", false},
        {"a German address", "Hans M\xc3\xbcller,Hauptstr. 5,10115 Berlin\nAnn Example,High Street 12,Springfield\n", false},
        {"names and towns only", "Ann Example,Springfield\nBob Miller,Town\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string with = tgmerge(c.list, true), without = tgmerge(c.list, false);
        ASSERT_NE(with, without);
        for (const char* format : {"text/csv", "application/octet-stream"}) {
            SCOPED_TRACE(format);
            EXPECT_EQ(printed(c.list, format, "print-job.test"), c.header ? with : without);
        }
    }

    // yes and no are obeyed whatever the first row looks like.
    const std::string address = "Ann Example;12 High Street;Springfield\nBob Miller;Mill Lane 3;Town\n";
    struct Choice {
        std::string list, header;
        bool taken;
    } choices[] = {{semicolons, "no", false}, {semicolons, "yes", true}, {address, "yes", true}, {address, "no", false}, {semicolons, "auto", true}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.header + " " + c.list);
        EXPECT_EQ(printed(c.list, "text/csv", "header.test", {{"HEADER", c.header}}), tgmerge(c.list, c.taken));
    }

    // Columns chosen by name are found in the first row, whatever names it
    // holds; by number, the first row is an address.
    const std::string own_names = "Who;Where\nAnn Example;Springfield\n";
    EXPECT_EQ(printed(own_names, "text/csv", "fields.test", {{"FIELDS", "Where,Who"}}), tgmerge(own_names, true, {"--fields", "Where,Who"}));
    EXPECT_EQ(printed(address, "text/csv", "fields.test", {{"FIELDS", "3,1"}}), tgmerge(address, false, {"--fields", "3,1"}));
}
