// The text of an address list as people's programs save it: UTF-8 with or
// without a byte-order mark, UTF-16 with one, Windows-1252 from older
// spreadsheets, or any character set named; fields parted by commas,
// semicolons or tabs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tg {

struct ListText {
    std::string converted;  // the UTF-8 text when it had to be converted
    std::string_view text;  // the UTF-8 text, without a byte-order mark
    std::string note;       // how the bytes were read, when a user should know; else ""
};

// Reads `bytes` (which must outlive the result when they are UTF-8) in
// `encoding`, or, when that is empty, as their byte-order mark says, as
// UTF-16 when every other byte is zero, as UTF-8 when they are, else as
// Windows-1252. vCard contacts in single bytes are left as they are: each
// property says its character set, which the vCard reader applies. Throws std::runtime_error for
// bytes that are not text in `encoding`, or an encoding iconv does not know.
// `let_go` is told, as the bytes are checked, how many of them are done with.
ListText decode_list_text(std::string_view bytes, const std::string& encoding,
                          const std::function<void(std::size_t)>& let_go = {});

// The field separator of a list: of comma, semicolon and tab the one its
// first line holds most of, outside quotes; a comma when none.
char separator_of(std::string_view text);

// Whether the text is vCard contacts (it begins with BEGIN:VCARD).
bool is_vcard(std::string_view text);

}  // namespace tg
