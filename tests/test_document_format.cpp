// What tgprint takes a document sent without a format for, from its first bytes.
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "tgprint/document_format.h"

namespace {

// Wraps the raw call for a std::string: the bytes are passed as unsigned char with their length,
// so zero bytes inside the string are kept. A null result means no format was recognised.
const char* format_of(const std::string& bytes) {
    return tg::document_format_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(DocumentFormat, KnowsDocumentsByTheirFirstBytes) {
    using namespace std::string_literals;
    // The literals end in s so each std::string keeps its full length, including embedded zero
    // bytes that a plain C string would cut short.
    const struct {
        std::string bytes;
        // Null here expects that no format is found for these bytes.
        const char* format;
    } cases[] = {
        {"\x1b@\x1bJ\x10"s, "application/vnd.cups-raw"},
        {"\x89PNG\r\n\x1a\n"s, "image/png"},
        {"II*\0\x08\0\0\0"s, "image/tiff"},
        {"MM\0*\0\0\0\x08"s, "image/tiff"},
        // Lists that merely begin with the letters a TIFF begins with.
        {"MMüller,Hans\nMaier,Eva\n"s, "text/csv"},
        {"II. Stock\nHauptstr. 1\n"s, "text/plain"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Eva\r\nEND:VCARD\r\n"s, "text/vcard"},
        {"\xEF\xBB\xBFName;Street\r\nEva;Main St\r\n"s, "text/csv"},
        {"\x01\x02\x03"s, nullptr},
        {""s, nullptr},
        // Awkward beginnings: short, cut or merely alike.
        {"\x1b"s, "application/vnd.cups-raw"},
        {"\x1bJ"s, "application/vnd.cups-raw"},
        {"\x0f\x1b\"\x1bN"s, "application/vnd.cups-raw"},
        {"\x0f"s, nullptr},
        {"\x0fHello"s, nullptr},
        {"RIFF"s, "text/plain"},
        {"RIFF\x24\0\0"s, nullptr},
        {"RIFF\x24\0\0\0WEB"s, nullptr},
        {"RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        {"RIFF\x24\0\0\0WAVEfmt "s, nullptr},
        {"GIF89a\x01\0"s, "image/gif"},
        {"GIF8"s, "text/plain"},
        {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
        {"\xFF\xD8"s, "text/plain"},
        {"BM"s, "image/bmp"},
        {"  <svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "image/svg+xml"},
        {"Name,Note\n<svg>,x\n"s, "text/csv"},
        {"/* XPM */\n"s, "image/x-xpixmap"},
        {"P4\n1 1\n\x80"s, "image/x-portable-bitmap"},
        {"P5 1 1 255\n\x80"s, "image/x-portable-graymap"},
        {"P6\t1 1 255\n"s, "image/x-portable-pixmap"},
        {"P7\n"s, "text/plain"},
        {"P4"s, "text/plain"},
        {"\xFF\xFEN\0"s, "text/csv"},
        {"\xEF\xBB\xBF"s, nullptr},
        {"Name\tStreet\r\nEva\tMain St\r\n"s, "text/csv"},
        {"Eva\nMain St\n\nAnn\n"s, "text/plain"},
        {"Eva\x1a"s, "text/plain"},
        {"Eva\x7f"s, nullptr},
    };
    for (const auto& c : cases) {
        const char* found = format_of(c.bytes);
        // A null result or expectation is turned into "(none)" so both sides can be compared and
        // printed as text. Streaming c.bytes shows which case failed.
        EXPECT_STREQ(found ? found : "(none)", c.format ? c.format : "(none)") << c.bytes;
    }
}

// Every driver's stream, sent without a format, is the printer's own bytes.
TEST(DocumentFormat, KnowsEveryDriversStreamAsRaw) {
    // Each driver renders a default JobSpec, and that output is checked with no format given.
    for (const tg::DriverSpec& driver : tg::all_drivers()) {
        const std::string stream = tgtest::render_bytes(std::string(driver.name), tgtest::JobSpec{});
        // This assert stops the loop for an empty stream, since the table above expects no format
        // for empty input and a later failure would only hide the real cause.
        ASSERT_FALSE(stream.empty()) << driver.name;
        // Only a prefix of at most 8192 bytes is passed, so raw detection must work from the
        // stream's beginning alone.
        const char* found = format_of(stream.substr(0, 8192));
        EXPECT_STREQ(found ? found : "(none)", "application/vnd.cups-raw") << driver.name;
    }
}

}  // namespace
