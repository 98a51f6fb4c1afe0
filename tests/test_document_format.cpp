// What tgprint takes a document sent without a format for, from its first bytes.
#include <gtest/gtest.h>

#include <string>

#include "tgprint/document_format.h"

namespace {

const char* format_of(const std::string& bytes) {
    return tg::document_format_of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(DocumentFormat, KnowsDocumentsByTheirFirstBytes) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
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
    };
    for (const auto& c : cases) {
        const char* found = format_of(c.bytes);
        EXPECT_STREQ(found ? found : "(none)", c.format ? c.format : "(none)") << c.bytes;
    }
}

}  // namespace
