// libFuzzer target: what a client writes, as tgprint's door reads it. Any
// bytes cleaned must come out as valid UTF-8 without a control character
// and within the length asked for; any path must find its rule.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tgprint/request_table.h"
#include "tgprint/text_at_door.h"

namespace {

bool valid_text(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (byte >= 0x80 && byte < 0xC2) return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t limit = size % 300;
    const std::string clean = tg::clean_text(input, limit);
    if (clean.size() > limit || !valid_text(clean)) std::abort();
    const std::string escaped = tg::html_escaped(input);
    if (escaped.find_first_of("<>\"") != std::string::npos) std::abort();
    (void)tg::page_rule(input, size % 2 == 1);
    (void)tg::is_printer_home(input);
    return 0;
}
