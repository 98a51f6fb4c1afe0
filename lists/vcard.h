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

// "Name", "Organization", then for N = 1 to 100: "Address N - PO Box",
// "- Extended Address", "- Street", "- City", "- Region", "- Postal Code",
// "- Country".
const std::vector<std::string>& vcard_columns();

class VCardReader {
public:
    // `charset`: the text's bytes are in it, each line converted to UTF-8
    // as it is read; nullptr for contacts whose properties name their own.
    explicit VCardReader(std::string_view text, const ByteCharset* charset = nullptr) : text_(text), charset_(charset) {}
    // The next contact as fields under vcard_columns(); false at the end.
    // A contact has the columns of its own addresses only.
    bool next(std::vector<ListField>& record);
    std::size_t position() const { return at_; }
    // How many postal addresses the last contact had past the most a
    // contact is read with (its most preferred are kept); 0 for none.
    long addresses_left_out() const { return left_out_; }
    // The most postal addresses a contact is read with.
    static int most_addresses();

private:
    struct Address {
        int preference = 0;
        long line = 0;
        std::vector<std::string> parts;  // the first `count` of them
        std::size_t count = 0;
    };
    bool next_line(std::string& line, long& number);
    Address& address_slot(int preference);
    void finish_contact(std::vector<ListField>& record, bool company);
    std::string_view text_;
    const ByteCharset* charset_;
    std::size_t at_ = 0;
    long line_ = 1;
    long left_out_ = 0;
    // Memory reused from line to line and contact to contact.
    std::string line_text_, converted_, decoded_, structured_name_;
    std::vector<std::string> parts_;
    std::vector<Address> addresses_;  // the first `used_addresses_` of them
    std::size_t used_addresses_ = 0;
    std::vector<std::size_t> order_;
};

}  // namespace tg
