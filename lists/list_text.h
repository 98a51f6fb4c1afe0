// The text of an address list as people's programs save it: UTF-8 with or
// without a byte-order mark, UTF-16 with one, Windows-1252 from older
// spreadsheets, or any character set named; fields parted by commas,
// semicolons or tabs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tg {

// A character set of one byte a character whose first 128 are ASCII, as
// Windows-1252 and ISO 8859 are: a list in it is read where its bytes
// stand, each field converted to UTF-8 as it is read, and costs no
// converted copy of the whole list.
class ByteCharset {
public:
    // None for a set of several bytes a character, one that holds bytes
    // back (to join accents), or one whose first 128 are not ASCII. Throws
    // std::runtime_error for a set iconv does not know.
    static std::shared_ptr<const ByteCharset> named(const std::string& name);
    // Appends `bytes`, all of them defined in the set, as UTF-8.
    void append_utf8(std::string_view bytes, std::string& out) const;
    // Where the first byte is that the set leaves undefined; npos when none.
    std::size_t first_undefined(std::string_view bytes) const;

private:
    std::array<std::array<char, 4>, 128> utf8_{};  // of bytes 0x80 to 0xFF
    std::array<std::uint8_t, 128> size_{};         // their UTF-8 length; 0 where undefined
    std::array<bool, 256> undefined_{};
};

struct ListText {
    ListText() = default;
    // A moved text views its new home's converted copy: a short one lies
    // within the string's own bytes, which do not move along.
    ListText(ListText&& other) noexcept { *this = std::move(other); }
    ListText& operator=(ListText&& other) noexcept;

    std::string converted;  // the UTF-8 text when it had to be converted
    std::string_view text;  // the UTF-8 text, without a byte-order mark; the bytes themselves when `charset` is set
    std::string note;       // how the bytes were read, when a user should know; else ""
    // The character set `text` is in, each field converted as it is read;
    // none for UTF-8.
    std::shared_ptr<const ByteCharset> charset;
};

// Whether `text` is UTF-8 throughout, eight bytes a time where it is ASCII.
bool valid_utf8(std::string_view text);

// Where the line that `at` is in ends: at a CR, an LF or the text's end;
// looked for eight bytes a time, as lists run to millions of lines.
std::size_t line_end(std::string_view text, std::size_t at);

// Reads `bytes` (which must outlive the result when they are UTF-8) in
// `encoding`, or, when that is empty, as their byte-order mark says, as
// UTF-16 when every other byte is zero, as UTF-8 when they are, else as
// Windows-1252. vCard contacts in single bytes are left as they are: each
// property says its character set, which the vCard reader applies. Throws std::runtime_error for
// bytes that are not text in `encoding`, or an encoding iconv does not know.
// `let_go` is told, as the bytes are checked, how many of them are done with.
ListText decode_list_text(std::string_view bytes, const std::string& encoding,
                          const std::function<void(std::size_t)>& let_go = {});

// As decode_list_text, but bytes in a character set of one byte a
// character are left where they stand (checked that each is defined),
// `charset` converting them as the list is read: settle_reading() with the
// result hands it to the reader.
ListText read_list_text(std::string_view bytes, const std::string& encoding,
                        const std::function<void(std::size_t)>& let_go = {});

// The field separator of a list: of comma, semicolon and tab the one its
// first line holds most of, outside quotes; a comma when none.
char separator_of(std::string_view text);

// Whether the text is vCard contacts (it begins with BEGIN:VCARD).
bool is_vcard(std::string_view text);

}  // namespace tg
