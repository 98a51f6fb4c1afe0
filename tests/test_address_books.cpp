// Address lists as people have them: address-book exports, spreadsheets
// saved in other character sets and separators, vCard contacts, and line
// templates; for each, the label lines that reach the printer stream.
#include <gtest/gtest.h>

#include <climits>

#include "lists/address_list.h"
#include "lists/list_text.h"
#include "lists/postal_format.h"
#include "lists/vcard.h"
#include "shared/cp437.h"
#include <fstream>
#include <sstream>

using namespace tg;

namespace {

using Labels = std::vector<std::vector<std::string>>;

// The labels' lines (in the label's character table), as tgmerge reads the bytes.
Labels labels_of(const std::string& bytes, LabelChoice choice = {}, std::optional<ListFormat> format = {}) {
    // settle_reading must run on the text and the choice before AddressList is built from them.
    const ListText text = read_list_text(bytes, "");
    settle_reading(text, format, std::nullopt, choice);
    AddressList list(text.text, choice);
    Labels labels;
    list.read(1, LONG_MAX, [&](const ListLabel& l) {
        std::vector<std::string> lines;
        for (const auto& a : l.THELABEL.ADDRESS) lines.emplace_back(a.text());
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        // Trailing blank lines were dropped just before this push, so an expectation lists only
        // the lines in use.
        labels.push_back(lines);
    });
    return labels;
}

// The first record then names the columns; every export below is read this way.
LabelChoice with_header() {
    LabelChoice c;
    c.header = true;
    return c;
}

// Three contacts. Carl has no postal address and so gets no label. Ann's quoted formatted address
// spans three lines, and they print as they stand. Bob has no formatted address, so his is built
// from its parts, with Dr before his name.
const std::string GOOGLE =
    "First Name,Middle Name,Last Name,Name Prefix,Name Suffix,Nickname,Organization Name,Organization Title,E-mail 1 - Value,"
    "Address 1 - Label,Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,"
    "Address 1 - Postal Code,Address 1 - Country,Address 1 - Extended Address\n"
    "Ann,,Example,,,,Acme,Boss,ann@example.com,Work,\"12 High Street\nSpringfield, IL 62701\nUS\",12 High Street,Springfield,,IL,62701,US,\n"
    "Carl,,Nomad,,,,,,carl@example.com,,,,,,,,,\n"
    "Bob,,Smith,Dr,,,,,,Home,,5 Mill Lane,Leeds,,,LS1 4AP,United Kingdom,\n";

// An older header: Ann's address is built from its parts, with Suite 4 following the street, and
// Bob's blank Name is made from his given, additional and family names.
const std::string GOOGLE_OLD =
    "Name,Given Name,Additional Name,Family Name,Yomi Name,Organization 1 - Name,Organization 1 - Title,Address 1 - Type,"
    "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,Address 1 - Region,Address 1 - Postal Code,"
    "Address 1 - Country,Address 1 - Extended Address\n"
    "Ann Example,Ann,,Example,,Acme,,Work,,12 High Street,Springfield,,IL,62701,,Suite 4\n"
    ",Bob,J,Smith,,,,Home,\"5 Mill Lane\nLeeds LS1 4AP\",,,,,,,\n";

// Records end in CR LF; Ann's quoted business street holds a line break and prints as two lines,
// and Bob's title and suffix go either side of his name.
const std::string OUTLOOK =
    "Title,First Name,Middle Name,Last Name,Suffix,Company,Department,Job Title,Business Street,Business Street 2,Business Street 3,"
    "Business City,Business State,Business Postal Code,Business Country/Region,Home Street,Home Street 2,Home Street 3,Home City,"
    "Home State,Home Postal Code,Home Country/Region,E-mail Address\r\n"
    ",Ann,,Example,,Acme Ltd,,,\"Flat 2\r\n7 Mill Lane\",,,Springfield,IL,62701,,,,,,,,,ann@example.com\r\n"
    "Mr,Bob,,Smith,Jr.,,,,,,,,,,,1 Home Road,,,Leeds,,LS2 9JT,United Kingdom,bob@example.com\r\n";

// Outlook 2003's own names: "Business Country", without "/Region".
const std::string OUTLOOK_2003 =
    "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Suffix\",\"Company\",\"Department\",\"Job Title\",\"Business Street\","
    "\"Business Street 2\",\"Business Street 3\",\"Business City\",\"Business State\",\"Business Postal Code\",\"Business Country\","
    "\"Home Street\",\"Home City\",\"Home Postal Code\",\"Home Country\",\"Business Address PO Box\",\"Office Location\"\r\n"
    "\"\",\"Ann\",\"\",\"Example\",\"\",\"Acme Ltd\",\"\",\"\",\"1 Main Street\",\"\",\"\",\"Springfield\",\"IL\",\"62701\",\"United States\","
    "\"\",\"\",\"\",\"\",\"PO Box 12\",\"\"\r\n";

// Work Address 2 prints on its own line under the street.
const std::string THUNDERBIRD =
    "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Screen Name,Work Phone,Home Phone,Fax Number,"
    "Pager Number,Mobile Number,Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Country,Work Address,"
    "Work Address 2,Work City,Work State,Work ZipCode,Work Country,Job Title,Department,Organization\n"
    "Ann,Example,Ann Example,,ann@example.com,,,,,,,,,,,,,,12 High Street,Unit 4,Springfield,IL,62701,USA,,,Acme\n";

// Four cards give three labels: Bob's empty home address is passed over for his work address, and
// the card without an address prints nothing.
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
        {"Outlook 2003: its country and post office box", OUTLOOK_2003,
         {{"Ann Example", "Acme Ltd", "1 Main Street", "PO Box 12", "Springfield, IL 62701", "United States"}}},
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
    // With every_address, each address of the single record becomes a label that repeats the name.
    EXPECT_EQ(labels_of("Name,Address 1 - Street,Address 1 - City,Address 2 - Street,Address 2 - City\nAnn,1 High St,Leeds,2 Low St,York\n", every),
              (Labels{{"Ann", "1 High St", "Leeds"}, {"Ann", "2 Low St", "York"}}));
}

// The UTF-16 bytes are built with an explicit length of 20, since they contain zero bytes that
// would end a plain string literal at the first one.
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
        // The note names the character set decode_list_text took; an empty expectation is found in
        // any note, so only the first case checks the note.
        EXPECT_EQ(decode_list_text(c.bytes, "").note.find(c.note) != std::string::npos, true) << c.what;
    }
}

// Braced column names take the record's fields, and doubled braces print one brace, so "{{{5}}}"
// gives "{LS1}" for Bob. For Ann, whose middle name, city and zip are empty, the spaces do not
// pile up ("Ann Example"), and lines left empty, the braced one included, print nothing.
TEST(AddressBooks, LineTemplates) {
    const std::string list = "First,Middle,Last,City,Zip\nAnn,,Example,,\nBob,J,Smith,Leeds,LS1\n";
    LabelChoice c = with_header();
    c.lines = {"{First} {Middle} {Last}", "{City} {Zip}", "Dear {First},", "{{{5}}}"};
    EXPECT_EQ(labels_of(list, c), (Labels{{"Ann Example", "Dear Ann,"}, {"Bob J Smith", "Leeds LS1", "Dear Bob,", "{LS1}"}}));
    c.lines = {"{Title} {First}"};
    EXPECT_THROW(labels_of(list, c), std::exception);  // no such column
}

// Without a header each line is a record. The first and third lines each have two fields that
// cannot be printed, four in all, while Bob's line can. The error counts them and names each by
// line and field; translit then prints all three with the nearest letters.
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

namespace {

// A fixture of tests/address-books, written after each program's exports.
std::string fixture(const std::string& name) {
    // Opened in binary, so line ends and byte order marks reach the reader unchanged.
    std::ifstream in(std::string(TG_SOURCE_DIR) + "/tests/address-books/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Code page 437 text back in UTF-8, as a user reads it.
std::string utf8_of(std::string_view cp437) {
    // Each byte goes through cp437_char to a code point, then out as one to three UTF-8 bytes; the
    // three-byte form covers code points up to 0xFFFF. For example, 0xE9 gives 0xC0 | (0xE9 >> 6)
    // = 0xC3, then 0x80 | 0x29 = 0xA9.
    std::string out;
    for (const char c : cp437) {
        const char32_t u = cp437_char(static_cast<unsigned char>(c));
        if (u < 0x80) out += char(u);
        else if (u < 0x800) out += char(0xC0 | (u >> 6)), out += char(0x80 | (u & 0x3F));
        else out += char(0xE0 | (u >> 12)), out += char(0x80 | ((u >> 6) & 0x3F)), out += char(0x80 | (u & 0x3F));
    }
    return out;
}

// layout names the export kind the list was recognised as, or is "" for a plain list; fitted and
// left_out hold the notes about contacts that were shortened or only partly printed.
struct Reading {
    Labels labels;  // in UTF-8
    std::string layout;
    std::vector<std::string> first_lines, fitted, left_out;
};

// A file read as tgmerge reads it, posted in Germany.
Reading read_book(const std::string& bytes, bool every_address) {
    // Unlike labels_of, the lines are turned into UTF-8 so that expectations read as text, and the
    // list's layout name, first label lines and notes are kept as well.
    LabelChoice choice;
    choice.header = true;
    choice.every_address = every_address;
    choice.home_country = "DE";
    const ListText text = read_list_text(bytes, "");
    settle_reading(text, std::nullopt, std::nullopt, choice);
    AddressList list(text.text, choice);
    Reading r;
    list.read(1, LONG_MAX, [&](const ListLabel& l) {
        std::vector<std::string> lines;
        for (const auto& a : l.THELABEL.ADDRESS) lines.push_back(utf8_of(a.text()));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        r.labels.push_back(lines);
    });
    r.layout = list.layout_name();
    r.first_lines = list.first_lines();
    r.fitted = list.fitted();
    r.left_out = list.left_out();
    return r;
}

}  // namespace

// Exports of each kind, as the programs write them: the labels that reach
// the stream, what was fitted, and --check's first label equal to the first
// that prints.
TEST(AddressBooks, EachContactPrintsAsItsCountryWritesAddresses) {
    struct Case {
        std::string file;
        bool every_address;
        std::string layout;
        Labels want;
        std::string fitted;  // what the first fitted contact's note says; "" none
    } cases[] = {
        {"outlook-de.csv", false, "Outlook (German)", {{"Hans Müller", "Beispiel GmbH", "Hauptstraße 5", "89073 Ulm"}}, ""},
        {"outlook-fr.csv", false, "Outlook (French)", {{"Élodie Durand", "12 rue de la Paix", "75002 Paris", "France"}}, ""},
        {"swiss.vcf", false, "vCard contacts", {{"Anna Meier", "Industriestrasse 7", "8304 Wallisellen", "Schweiz"}}, ""},
        {"google-us.csv", false, "Google Contacts (older export)", {{"Mary Smith", "350 Fifth Avenue", "New York, NY 10118", "United States"}}, ""},
        {"thunderbird-uk.csv", false, "Thunderbird", {{"Oliver Brown", "10 Downing Street", "London", "SW1A 2AA", "United Kingdom"}}, ""},
        {"seven-lines.vcf", false, "vCard contacts",
         {{"Peter Schmidt", "Schmidt & Partner", "Am Markt 3, Gebäude B", "Postfach 1234", "8010 Graz", "Österreich"}}, "street parts joined"},
        {"long-name.vcf", false, "vCard contacts",
         {{"Prof. Dr. Friederike von", "Hohenzollern-Sigmaringen", "Schlossweg 1", "72488 Sigmaringen"}}, "name broken at a word"},
        {"windows-1252.vcf", false, "vCard contacts", {{"John Doë", "Rue des Élus 4", "4000 Liège", "Belgique"}}, ""},
        {"utf16-no-mark.vcf", false, "vCard contacts", {{"Jürgen Weiß", "Kärntner Straße 12", "1010 Wien", "Österreich"}}, ""},
        {"five-addresses.vcf", true, "vCard contacts",
         {{"Lena Fischer", "Rheinufer 10", "53111 Bonn"},
          {"Lena Fischer", "Gartenweg 2", "50667 Köln"},
          {"Lena Fischer", "Seestrasse 1", "8002 Zürich", "Schweiz"},
          {"Lena Fischer", "Bergweg 4", "6020 Innsbruck", "Österreich"},
          {"Lena Fischer", "Kirchplatz 3", "69002 Lyon", "France"}},
         ""},
        {"preferred.vcf", false, "vCard contacts", {{"Sara Rossi", "Piazza Navona 2", "00186 Roma RM", "Italia"}}, ""},
        {"backslash.vcf", false, "vCard contacts", {{"Hermann Brevern", "c/o Hermann v. Brevern", "Lindenallee 8", "20259 Hamburg"}}, ""},
        {"company.vcf", false, "vCard contacts",
         {{"Acme Werkzeug AG", "Bahnhofstrasse 1", "8001 Zürich", "Switzerland"}, {"Keller Bau GmbH", "Baustrasse 9", "3011 Bern", "CH"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Reading r = read_book(fixture(c.file), c.every_address);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.labels, c.want);
        ASSERT_FALSE(r.labels.empty());
        // first_lines must equal the first label that actually prints.
        EXPECT_EQ(r.first_lines, r.labels[0]);
        if (c.fitted.empty()) {
            EXPECT_TRUE(r.fitted.empty()) << r.fitted[0];
        } else {
            ASSERT_EQ(r.fitted.size(), 1u);
            EXPECT_NE(r.fitted[0].find(c.fitted), std::string::npos) << r.fitted[0];
        }
    }
}

// Every postal address of a contact prints, a dozen or more; past the most
// a contact is read with, its most preferred print and the contact is
// named with what was left out.
TEST(AddressBooks, EveryAddressOfAContactPrints) {
    // Writes one contact whose addresses run "Weg 1" upwards, marking number `preferred` as pref
    // (0 marks none). A second contact, Ann, follows, so a test can see where the first contact's
    // labels end.
    const auto card = [](int addresses, int preferred) {
        std::string c = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lena Fischer\r\n";
        for (int n = 1; n <= addresses; ++n) {
            c += std::string("ADR") + (n == preferred ? ";TYPE=pref" : "") + ":;;Weg " + std::to_string(n) + ";Bonn;;53111;\r\n";
        }
        return c + "END:VCARD\r\nBEGIN:VCARD\r\nFN:Ann\r\nADR:;;Hof 1;Ulm;;89073;\r\nEND:VCARD\r\n";
    };
    const int most = VCardReader::most_addresses();
    struct Case {
        int addresses, preferred;
        std::size_t labels;  // of the first contact
        std::string first, last;  // their streets
        std::string left_out;  // "" none
    } cases[] = {
        {15, 0, 15, "Weg 1", "Weg 15", ""},
        {most, most, std::size_t(most), "Weg " + std::to_string(most), "Weg " + std::to_string(most - 1), ""},
        {most + 30, most + 20, std::size_t(most), "Weg " + std::to_string(most + 20), "Weg " + std::to_string(most - 1),
         "line 3 (Lena Fischer): " + std::to_string(most + 30) + " postal addresses; the " + std::to_string(most) +
             " most preferred are printed, 30 left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.addresses);
        const Reading r = read_book(card(c.addresses, c.preferred), true);
        ASSERT_EQ(r.labels.size(), c.labels + 1);
        EXPECT_EQ(r.labels[0], (std::vector<std::string>{"Lena Fischer", c.first, "53111 Bonn"}));
        EXPECT_EQ(r.labels[c.labels - 1][1], c.last);
        EXPECT_EQ(r.labels[c.labels], (std::vector<std::string>{"Ann", "Hof 1", "89073 Ulm"}));
        EXPECT_EQ(r.left_out, c.left_out.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.left_out});
        // Its preferred address only, without every address asked for.
        EXPECT_EQ(read_book(card(c.addresses, c.preferred), false).labels[0][1], c.first);
    }
}

// Characters the label's table lacks are named as they are, and the
// nearest letters offered only where there are letters to give.
TEST(AddressBooks, CharactersTheLabelLacksAreNamed) {
    // The fixture's two unprintable fields hold the six listed characters, which have no nearest
    // letters, so translit_helps is false; the second list's single character has one, so there it
    // is true.
    try {
        read_book(fixture("shift-jis.vcf"), false);
        FAIL() << "printed";
    } catch (const UnprintableFields& e) {
        EXPECT_EQ(e.count, 2);
        EXPECT_EQ(e.characters, (std::vector<std::string>{"太", "郎", "山", "田", "千", "代"}));
        EXPECT_FALSE(e.translit_helps);
    }
    try {
        labels_of("Ann S\xc3\xa3o\n");
        FAIL() << "printed";
    } catch (const UnprintableFields& e) {
        EXPECT_EQ(e.characters, std::vector<std::string>{"\xc3\xa3"});
        EXPECT_TRUE(e.translit_helps);
    }
}

// A plain list whose columns the user chose keeps its rule, and so does an
// address book read strictly: a record too long is named, nothing printed.
TEST(AddressBooks, ChosenColumnsAndStrictReadingRefuseWhatDoesNotFit) {
    // A seven-line record in the Text format chosen by the caller is refused, and so is a
    // 41-character line. Strict reading refuses the two fixtures that the default reading fitted;
    // cut then lets the long name through as one label.
    LabelChoice text;
    EXPECT_THROW(labels_of("1\n2\n3\n4\n5\n6\n7\n", text, ListFormat::Text), ListError);
    EXPECT_THROW(labels_of(std::string(41, 'x') + "\n"), ListError);
    LabelChoice strict;
    strict.strict = true;
    EXPECT_THROW(labels_of(fixture("seven-lines.vcf"), strict), ListError);
    EXPECT_THROW(labels_of(fixture("long-name.vcf"), strict), ListError);
    strict.cut = true;
    EXPECT_EQ(labels_of(fixture("long-name.vcf"), strict).size(), 1u);
}

// Each program's export in each language it writes: the one it was read
// as, and the same label.
TEST(AddressBooks, ExportsInTheirUsersLanguages) {
    // Headers in several languages: each is recognised as its own export kind and yields the same
    // five label lines.
    struct Case {
        std::string header, row, layout;
    } cases[] = {
        {"Vorname,Nachname,Firma,Straße geschäftlich,Ort geschäftlich,Postleitzahl geschäftlich,Land/Region geschäftlich",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (German)"},
        {"Prénom,Nom,Société,Rue (bureau),Ville (bureau),Code postal (bureau),Pays/Région (bureau)",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (French)"},
        {"Nombre,Apellidos,Organización,Calle del trabajo,Ciudad de trabajo,Código postal de trabajo,País o región de trabajo",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (Spanish)"},
        {"Nome,Cognome,Società,Via (uff.),Città (uff.),CAP (uff.),Paese/area geografica (uff.)",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (Italian)"},
        {"Voornaam,Achternaam,Bedrijf,Straat (werk),Plaats (werk),Postcode (werk),Land/regio (werk)",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (Dutch)"},
        {"Nome,Sobrenome,Empresa,Rua comercial,Cidade comercial,CEP comercial,País/Região comercial",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Outlook (Portuguese)"},
        {"Vorname,Nachname,Anzeigename,Dienstlich: Adresse,Dienstlich: Ort,Dienstlich: PLZ,Dienstlich: Land,Organisation",
         "Ann,Muster,Ann Muster,Hauptstraße 5,Wien,1010,Österreich,Acme", "Thunderbird (German)"},
        {"Vorname,Nachname,Organisation,Adresse 1 - Straße,Adresse 1 - Ort,Adresse 1 - Postleitzahl,Adresse 1 - Land",
         "Ann,Muster,Acme,Hauptstraße 5,Wien,1010,Österreich", "Google Contacts (German)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const Reading r = read_book(c.header + "\n" + c.row + "\n", false);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.labels, (Labels{{"Ann Muster", "Acme", "Hauptstraße 5", "1010 Wien", "Österreich"}}));
    }
    // A plain list with a few such names is read by its columns, as ever.
    EXPECT_EQ(read_book("Vorname,Nachname,Ort\nAnn,Muster,Wien\n", false).layout, "");
}

// The town lines of each country's addresses, and the country's line left
// out only for letters that stay at home.
TEST(AddressBooks, EachCountrysAddressLayout) {
    // home is the sender's country code. The country line prints when the address's country
    // differs from it: "Deutschland" and "U.K." count as home for DE and GB, the cases with no
    // country print none, and an empty home keeps "FRANCE". The town line follows each country's
    // order, as in "89073 Ulm" or "Springfield, IL 62701", and a British postcode gets a line of
    // its own.
    struct Case {
        std::string town, region, postcode, country, home;
        std::vector<std::string> want;
    } cases[] = {
        {"Ulm", "Baden-Württemberg", "89073", "Deutschland", "DE", {"89073 Ulm"}},
        {"Ulm", "Baden-Württemberg", "89073", "Germany", "CH", {"89073 Ulm", "Germany"}},
        {"Ulm", "", "89073", "", "DE", {"89073 Ulm"}},
        {"Zürich", "ZH", "8001", "CH", "DE", {"8001 Zürich", "CH"}},
        {"Paris", "", "75002", "FRANCE", "", {"75002 Paris", "FRANCE"}},
        {"Roma", "RM", "00186", "Italia", "IT", {"00186 Roma RM"}},
        {"Madrid", "Madrid", "28001", "España", "ES", {"28001 Madrid"}},
        {"Amsterdam", "Noord-Holland", "1012 AB", "Nederland", "NL", {"1012 AB Amsterdam"}},
        {"New York", "New York", "10118", "USA", "US", {"New York, New York 10118"}},
        {"Springfield", "IL", "62701", "United States of America", "DE", {"Springfield, IL 62701", "United States of America"}},
        {"London", "", "SW1A 2AA", "U.K.", "GB", {"London", "SW1A 2AA"}},
        {"Dublin", "Co. Dublin", "D02 X285", "Ireland", "GB", {"Dublin Co. Dublin", "D02 X285", "Ireland"}},
        {"Toronto", "ON", "M5V 2T6", "Canada", "CA", {"Toronto ON M5V 2T6"}},
        {"Sydney", "NSW", "2000", "Australia", "AU", {"Sydney NSW 2000"}},
        {"Auckland", "Auckland", "1010", "New Zealand", "NZ", {"Auckland 1010"}},
        {"Chiyoda-ku", "Tokyo", "100-0001", "Japan", "DE", {"Chiyoda-ku, Tokyo 100-0001", "Japan"}},
        {"São Paulo", "SP", "01310-100", "Brasil", "BR", {"São Paulo - SP", "01310-100"}},
        {"Nairobi", "", "00100", "Kenya", "DE", {"Nairobi 00100", "Kenya"}},
        {"Leeds", "", "LS1 4AP", "", "", {"Leeds LS1 4AP"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.town + ", " + c.country + ", home " + c.home);
        std::vector<PostalLine> lines;
        postal_lines({{}, c.town, c.region, c.postcode, c.country}, c.home, lines);
        std::vector<std::string> texts;
        for (const auto& l : lines) texts.push_back(l.text);
        EXPECT_EQ(texts, c.want);
    }
}

// Text in another character set is converted a step at a time: a
// character cut by a step's end is read whole, and bytes that are no text
// are refused.
TEST(AddressBooks, ConvertedInStepsWithoutCuttingACharacter) {
    // 2^20 - 1 = 1048575 bytes of 'a' put the two-byte character's first byte last in a step of
    // 2^20 bytes. The result is the 'a's plus three bytes for the character and one for the
    // newline: 1048575 + 4.
    const std::string a((1 << 20) - 1, 'a');
    const std::string japanese = decode_list_text(a + "\x8e\x52" "\n", "SHIFT_JIS").converted;  // 山 across the step
    EXPECT_EQ(japanese.size(), a.size() + 4);
    EXPECT_EQ(japanese.substr(a.size() - 1), "a\xe5\xb1\xb1\n");
    std::string utf16;
    // After the 2-byte mark, 2^19 - 1 units of 'a' fill 2^20 - 2 bytes, so the pair's halves start
    // at bytes 2^20 - 2 and 2^20. The output has one byte per 'a', four for the character and one
    // for the newline.
    for (int i = 0; i < (1 << 19) - 1; ++i) utf16 += std::string("a\0", 2);
    utf16 += std::string("\x3d\xd8\x00\xde\n\0", 6);  // U+1F600, its two halves either side of the step
    const std::string smile = decode_list_text("\xFF\xFE" + utf16, "").converted;
    EXPECT_EQ(smile.size(), (1u << 19) - 1 + 5);
    EXPECT_EQ(smile.substr((1 << 19) - 2), "a\xf0\x9f\x98\x80\n");
    // A lead byte with nothing after it, at the very end, is refused rather than waiting for a
    // further step.
    EXPECT_THROW(decode_list_text(a + "\x8e", "SHIFT_JIS"), std::runtime_error);
}

namespace {

// What a list makes: its labels' lines, or the message of the mistake
// that stops it.
struct Outcome {
    // The defaulted == compares both labels and message, so the two ways of reading can be checked
    // in one expectation.
    Labels labels;
    std::string refused;
    bool operator==(const Outcome&) const = default;
};

// streamed picks read_list_text, which can keep the bytes in their own character set and convert
// them field by field; otherwise decode_list_text converts the whole list first. The specific
// handlers come before std::exception, which would otherwise take any of them that derive from it.
// Unlike labels_of, trailing blank lines are kept.
Outcome outcome(const std::string& bytes, const std::string& encoding, LabelChoice choice, bool streamed) {
    Outcome o;
    try {
        const ListText text = streamed ? read_list_text(bytes, encoding) : decode_list_text(bytes, encoding);
        settle_reading(text, std::nullopt, std::nullopt, choice);
        AddressList list(text.text, choice);
        list.read(1, LONG_MAX, [&](const ListLabel& l) {
            std::vector<std::string> lines;
            for (const auto& a : l.THELABEL.ADDRESS) lines.emplace_back(a.text());
            o.labels.push_back(lines);
        });
    } catch (const UnprintableFields& e) {
        for (const auto& f : e.fields) o.refused += f + "\n";
    } catch (const ListError& e) {
        o.refused = e.where_and_what();
    } catch (const std::exception& e) {
        o.refused = e.what();
    }
    return o;
}

}  // namespace

// A list in a character set of one byte a character is read where its
// bytes stand, each field converted as it is read: the labels, and the
// mistakes, are those of the list converted whole first.
TEST(AddressBooks, ConvertedAsReadEqualsConvertedWhole) {
    // every also sets home_country to DE, and text sets the Text format without a header.
    LabelChoice header = with_header(), every = with_header(), text, translit = with_header();
    every.every_address = true;
    every.home_country = "DE";
    text.format = ListFormat::Text;
    translit.translit = true;
    const std::string vcard_2_1 =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:M\xfcller;J\xfcrgen;;;\r\nADR;HOME;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=DFe 5;K=F6ln;;50667;=\r\n"
        "Deutschland\r\nADR;WORK:;;Stra\xdf" "e 1\r\n  a;Ulm;;89073;Deutschland\r\nEND:VCARD\r\n";
    struct Case {
        std::string what, bytes, encoding;
        LabelChoice choice;
        bool streamed;  // read where it stands, not converted whole
    } cases[] = {
        {"quoted fields: doubled quotes, separators, line breaks", "Name;Stra\xdf" "e\r\n\"J\xfc \"\"Jo\"\"\";\"A\xdf; B\"\r\n\"x\r\ny\";z\r\n",
         "", header, true},
        {"an empty record and one of blanks", "Name,Ort\n\n,\n  ,\n\xc4" "a,K\xf6ln\n", "", header, true},
        {"characters the label lacks", "Name,Ort\n\"Ann \x80\",\xa9 Weg\n", "", header, true},
        {"the same, the nearest letters", "Name,Ort\n\"Ann \x80\",\xa9 Weg\n", "", translit, true},
        {"the bytes of a UTF-8 mark in Windows-1252", "\xef\xbb\xbfName,Ort\n\xc4rger,K\xf6ln\n", "", header, true},
        {"a byte Windows-1252 leaves undefined, refused before reading", "Name,Ort\n\x81rger,K\xf6ln\n", "", header, false},
        {"a quote not closed", "Name,Ort\n\"Ann \xe9\n", "", header, true},
        {"ISO 8859-15 named", "Name,Ort\n\xa4 Ann,K\xf6ln\n", "ISO-8859-15", header, true},
        {"records parted by blank lines", "J\xfcrgen\nStra\xdf" "e 5\n\n \t\nAnn\n", "", text, true},
        {"tabs", "Name\tOrt\nJ\xfcrgen\t\"K\xf6ln\"\n", "", header, true},
        {"vCard 2.1 named Windows-1252, folded", vcard_2_1, "WINDOWS-1252", every, true},
        {"an Outlook export", fixture("outlook-de.csv"), "", every, true},
        {"Shift_JIS, converted whole", "Name\n\x8e\x52\n", "SHIFT_JIS", header, false},
        {"UTF-16, converted whole", std::string("\xFF\xFEN\0\n\0\xe4\0\n\0", 10), "", header, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is read both ways, with the same encoding and choice.
        const Outcome whole = outcome(c.bytes, c.encoding, c.choice, false), streamed = outcome(c.bytes, c.encoding, c.choice, true);
        EXPECT_EQ(streamed, whole);
        // Each case must end in labels or in a refusal, so two empty outcomes cannot pass as
        // equal.
        EXPECT_FALSE(whole.labels.empty() && whole.refused.empty());
        bool in_place = false;
        try {
            // A non-null charset means read_list_text kept the bytes to convert as they are read,
            // and this must hold exactly for the cases marked streamed. An error from
            // read_list_text, as for the byte Windows-1252 leaves undefined, counts as not in
            // place.
            in_place = read_list_text(c.bytes, c.encoding).charset != nullptr;
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(in_place, c.streamed);
    }
}

// The UTF-8 check skips ASCII in blocks: a character of every length, a
// stray continuation byte, an overlong form and a surrogate, at every place
// around the blocks' edges, read as the careful check reads them.
TEST(AddressBooks, TheFastUtf8CheckAgreesWithTheCarefulOneAtEveryEdge) {
    const std::string pieces[] = {"\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"};
    for (const std::string& piece : pieces) {
        for (std::size_t at = 0; at <= 130; ++at) {
            // Each of the eight pieces is placed after 0 to 130 bytes of 'a', once followed by 70
            // bytes of 'b' and once at the very end, and both checks must agree every time.
            const std::string text = std::string(at, 'a') + piece + std::string(70, 'b');
            EXPECT_EQ(tg::valid_utf8(text), tg::is_utf8(text)) << testing::PrintToString(piece) << " at " << at;
            const std::string cut = std::string(at, 'a') + piece;
            EXPECT_EQ(tg::valid_utf8(cut), tg::is_utf8(cut)) << testing::PrintToString(piece) << " at the end, at " << at;
        }
    }
}
