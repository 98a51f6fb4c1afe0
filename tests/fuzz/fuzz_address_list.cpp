// libFuzzer target: an address list with any reading choices (format,
// separator, header given or known by its first row, encoding, read whole
// or as it goes, templates, every address) reads to its labels or to a
// reasoned refusal, at a cost in proportion to its size.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lists/address_list.h"
#include "lists/list_text.h"

namespace {

// The choices come from the first two bytes; templates, when asked for,
// from the next line (parted by |); the list is the rest.
struct Choices {
    std::optional<tg::ListFormat> format;
    std::optional<char> separator;
    std::string encoding;
    bool as_read = false;  // a one-byte character set converted field by field, as tgmerge reads
    tg::LabelChoice choice;
};

Choices choices_of(unsigned char a, unsigned char b, std::string_view& rest) {
    static constexpr std::optional<tg::ListFormat> FORMATS[] = {std::nullopt, tg::ListFormat::Csv, tg::ListFormat::Tsv, tg::ListFormat::Text,
                                                                 tg::ListFormat::VCard};
    static constexpr std::optional<char> SEPARATORS[] = {std::nullopt, ',', ';', '\t'};
    static const char* const ENCODINGS[] = {"", "", "UTF-16", "WINDOWS-1252", "ISO-8859-15", "UTF-8"};
    Choices c;
    c.format = FORMATS[a % 5];
    c.separator = SEPARATORS[(a / 5) % 4];
    c.encoding = ENCODINGS[(a / 20) % 6];
    c.as_read = (a / 120) % 2;
    c.choice.header = b & 1;
    c.choice.every_address = b & 2;
    c.choice.translit = b & 4;
    c.choice.cut = b & 8;
    c.choice.skip_empty = !(b & 16);  // with every address: refused
    if (b & 32) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        for (std::size_t at = 0; at <= line.size() && c.choice.lines.size() < 6;) {
            const std::size_t bar = std::min(line.find('|', at), line.size());
            c.choice.lines.emplace_back(line.substr(at, bar - at));
            at = bar + 1;
        }
    } else if (b & 64) {
        c.choice.fields = {"1", "3", "Name"};
    }
    if (b & 128) c.choice.copies_field = "Copies";
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    Choices c = choices_of(data[0], data[1], rest);
    try {
        const tg::ListText list = c.as_read ? tg::read_list_text(rest, c.encoding) : tg::decode_list_text(rest, c.encoding);
        tg::settle_reading(list, c.format, c.separator, c.choice);
        // Without a header given, the first row says whether it is one.
        if (!c.choice.header) c.choice.header = tg::first_row_is_header(list.text, c.choice);
        tg::AddressList reading(list.text, c.choice);
        (void)reading.count_labels(1, 1L << 40);
    } catch (const tg::ListError&) {
    } catch (const tg::ListChoiceError&) {
    } catch (const tg::UnprintableFields&) {
    } catch (const std::runtime_error&) {  // text that is not in its encoding
    } catch (const std::invalid_argument&) {  // choices that cannot work together
    }
    return 0;
}
