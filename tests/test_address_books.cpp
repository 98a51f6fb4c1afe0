// Address lists as people have them: address-book exports, spreadsheets
// saved in other character sets and separators, vCard contacts, and line
// templates; for each, the label lines that reach the printer stream.
#include <gtest/gtest.h>

#include <climits>

#include "lists/address_list.h"
#include "lists/list_text.h"

using namespace tg;

namespace {

using Labels = std::vector<std::vector<std::string>>;

// The labels' lines (in the label's character table), as tgmerge reads the bytes.
Labels labels_of(const std::string& bytes, LabelChoice choice = {}, std::optional<ListFormat> format = {}) {
    const ListText text = decode_list_text(bytes, "");
    settle_reading(text.text, format, std::nullopt, choice);
    AddressList list(text.text, choice);
    Labels labels;
    list.read(1, LONG_MAX, [&](const ListLabel& l) {
        std::vector<std::string> lines;
        for (const auto& a : l.THELABEL.ADDRESS) lines.emplace_back(a.text());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        labels.push_back(lines);
    });
    return labels;
}

LabelChoice with_header() {
    LabelChoice c;
    c.header = true;
    return c;
}

const std::string GOOGLE =
    "First Name,Middle Name,Last Name,Name Prefix,Name Suffix,Nickname,Organization Name,Organization Title,E-mail 1 - Value,"
    "Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
    "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\n"
    "Ann,,Example,,,,Acme,Boss,ann@example.com,Work,\"12 High Street\nSpringfield, IL 62701\nUS\",12 High Street,Springfield,,IL,62701,US,\n"
    "Carl,,Nomad,,,,,,carl@example.com,,,,,,,,,\n"
    "Bob,,Smith,Dr,,,,,,Home,,5 Mill Lane,Leeds,,,LS1 4AP,United Kingdom,\n";

const std::string GOOGLE_OLD =
    "Name,Given Name,Additional Name,Family Name,Yomi Name,Organization 1 - Name,Organization 1 - Title,Address 1 - Type,"
    "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
    "Address 1 - Country,Address 1 - Extended Address\n"
    "Ann Example,Ann,,Example,,Acme,,Work,,12 High Street,Springfield,,IL,62701,,Suite 4\n"
    ",Bob,J,Smith,,,,Home,\"5 Mill Lane\nLeeds LS1 4AP\",,,,,,,\n";

const std::string OUTLOOK =
    "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,Business Street 2,Business Street 3,"
    "Business City,Business State,Business Postal Code,Business Country/Region,Home Street,Home Street 2,Home Street 3,Home City,"
    "Home State,Home Postal Code,Home Country/Region,E-mail Address\r\n"
    ",Ann,,Example,,Acme Ltd,,,\"Flat 2\r\n7 Mill Lane\",,,Springfield,IL,62701,,,,,,,,,ann@example.com\r\n"
    "Mr,Bob,,Smith,Jr.,,,,,,,,,,,1 Home Road,,,Leeds,,LS2 9JT,United Kingdom,bob@example.com\r\n";

const std::string THUNDERBIRD =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,Work Phone,Home Phone,Fax Number,"
    "Pager Number,Mobile Number,Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
    "Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,Organization\n"
    "Ann,Example,Ann Example,,ann@example.com,,,,,,,,,,,,,,12 High Street,Unit 4,Springfield,IL,62701,USA,,,Acme\n";

const std::string VCARDS =
    // 2.1 as phones export it: quoted-printable with a soft line break, a character set.
    "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Example;Ann;;;\r\n"
    "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=C3=9Fe 5;K=C3=B6ln;;50667;=\r\nGermany\r\nEND:VCARD\r\n"
    // 3.0 with a folded line and two addresses, the first empty.
    "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Smith\r\nORG:Acme Ltd;Sales\r\nADR;TYPE=home:;;;;;;\r\n"
    "ADR;TYPE=work:;;12 High\r\n  Street;Springfield;IL;62701;USA\r\nEND:VCARD\r\n"
    // 4.0 with escaped commas, and a contact without an address.
    "BEGIN:VCARD\nVERSION:4.0\nFN:Carl Jones\nORG:Smith\\, Jones & Co\nADR;TYPE=home:;Flat 2;7 Mill Lane;Leeds;;LS1 4AP;UK\nEND:VCARD\n"
    "BEGIN:VCARD\nVERSION:4.0\nFN:No Address\nEND:VCARD\n";

}  // namespace

TEST(AddressBooks, ExportsPrintNameOrganisationAndFirstPostalAddress) {
    struct Case {
        std::string what, bytes;
        Labels want;
    } cases[] = {
        {"Google Contacts", GOOGLE,
         {{"Ann Example", "Acme", "12 High Street", "Springfield, IL 62701", "US"}, {"Dr Bob Smith", "5 Mill Lane", "Leeds", "LS1 4AP", "United Kingdom"}}},
        {"Google Contacts, older header", GOOGLE_OLD,
         {{"Ann Example", "Acme", "12 High Street", "Suite 4", "Springfield IL 62701"}, {"Bob J Smith", "5 Mill Lane", "Leeds LS1 4AP"}}},
        {"Outlook, a two-line street", OUTLOOK,
         {{"Ann Example", "Acme Ltd", "Flat 2", "7 Mill Lane", "Springfield IL 62701"}, {"Mr Bob Smith Jr.", "1 Home Road", "Leeds", "LS2 9JT", "United Kingdom"}}},
        {"Thunderbird", THUNDERBIRD, {{"Ann Example", "Acme", "12 High Street", "Unit 4", "Springfield, IL 62701", "USA"}}},
        {"vCard 2.1, 3.0, 4.0", VCARDS,
         {{"Ann Example", "Hauptstra\xe1" "e 5", "50667 K\x94ln", "Germany"},
          {"Bob Smith", "Acme Ltd", "12 High Street", "Springfield, IL 62701", "USA"},
          {"Carl Jones", "Smith, Jones & Co", "7 Mill Lane, Flat 2", "Leeds", "LS1 4AP", "UK"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels_of(c.bytes, with_header()), c.want) << c.what;
    // A .vcf needs no --header: its columns are known.
    EXPECT_EQ(labels_of(VCARDS).size(), 3u);
    // Each address of a contact, when asked for.
    LabelChoice every = with_header();
    every.every_address = true;
    EXPECT_EQ(labels_of("Name,Address 1 - Street,Address 1 - City,Address 2 - Street,Address 2 - City\nAnn,1 High St,Leeds,2 Low St,York\n", every),
              (Labels{{"Ann", "1 High St", "Leeds"}, {"Ann", "2 Low St", "York"}}));
}

TEST(AddressBooks, SpreadsheetsInTheirOwnSeparatorsAndCharacterSets) {
    struct Case {
        std::string what, bytes;
        Labels want;
        std::string note;
    } cases[] = {
        {"LibreOffice: semicolons, Windows-1252", "Name;Stra\xdf" "e;Ort\r\nJ\xfcrgen M\xfcller;Hauptstra\xdf" "e 5;K\xf6ln\r\n",
         {{"J\x81rgen M\x81ller", "Hauptstra\xe1" "e 5", "K\x94ln"}}, "Windows-1252"},
        {"Excel: byte-order mark and CR LF", "\xEF\xBB\xBFName,Street\r\nAnn,\"12 High St, Flat 2\"\r\n", {{"Ann", "12 High St, Flat 2"}}, ""},
        {"UTF-16 with its mark", std::string("\xFF\xFEN\0a\0m\0e\0\n\0A\0n\0n\0\n\0", 20), {{"Ann"}}, ""},
        {"tabs", "Name\tStreet\nAnn\t12 High St\n", {{"Ann", "12 High St"}}, ""},
        {"empty records skipped", "Name,Street\n,\n  ,\nAnn,High St\n", {{"Ann", "High St"}}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels_of(c.bytes, with_header()), c.want) << c.what;
        EXPECT_EQ(decode_list_text(c.bytes, "").note.find(c.note) != std::string::npos, true) << c.what;
    }
}

TEST(AddressBooks, LineTemplates) {
    const std::string list = "First,Middle,Last,City,Zip\nAnn,,Example,,\nBob,J,Smith,Leeds,LS1\n";
    LabelChoice c = with_header();
    c.lines = {"{First} {Middle} {Last}", "{City} {Zip}", "Dear {First},", "{{{5}}}"};
    EXPECT_EQ(labels_of(list, c), (Labels{{"Ann Example", "Dear Ann,"}, {"Bob J Smith", "Leeds LS1", "Dear Bob,", "{LS1}"}}));
    c.lines = {"{Title} {First}"};
    EXPECT_THROW(labels_of(list, c), std::exception);  // no such column
}

TEST(AddressBooks, EveryUnprintableFieldIsNamedOrTransliterated) {
    const std::string list = "Ann S\xc3\xa3o,\xc5\x81\xc3\xb3\x64\xc5\xba\nBob,ok\nCarl \xe2\x82\xac,\xc5\x99\n";
    try {
        labels_of(list);
        FAIL() << "no error";
    } catch (const UnprintableFields& e) {
        EXPECT_EQ(e.count, 4);
        ASSERT_EQ(e.fields.size(), 4u);
        EXPECT_NE(e.fields[0].find("line 1, field 1"), std::string::npos) << e.fields[0];
        EXPECT_NE(e.fields[3].find("line 3, field 2"), std::string::npos) << e.fields[3];
    }
    LabelChoice c;
    c.translit = true;
    EXPECT_EQ(labels_of(list, c), (Labels{{"Ann Sao", "L\xa2" "dz"}, {"Bob", "ok"}, {"Carl EUR", "r"}}));
}
