// Contacts in vCard form (2.1, 3.0 and 4.0), as phones and address books
// export them, read as the records of an address list: each contact's name,
// organisation and postal addresses (the preferred one first), under column
// names of their own (vcard_columns()). Each property's value is read in
// the character set it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tg {

struct ListField;
class ByteCharset;

// "Name", "Organization", then for N = 1 to 12: "Address N - PO Box",
// "- Extended Address", "- Street", "- City", "- Region", "- Postal Code",
// "- Country".
const std::vector<std::string>& vcard_columns();

class VCardReader {
public:
    // `charset`: the text's bytes are in it, each line converted to UTF-8
    // as it is read; nullptr for contacts whose properties name their own.
    explicit VCardReader(std::string_view text, const ByteCharset* charset = nullptr) : text_(text), charset_(charset) {}
    // The next contact as fields under vcard_columns(); false at the end.
    bool next(std::vector<ListField>& record);
    std::size_t position() const { return at_; }

private:
    bool next_line(std::string& line, long& number);
    std::string_view text_;
    const ByteCharset* charset_;
    std::size_t at_ = 0;
    long line_ = 1;
};

}  // namespace tg
