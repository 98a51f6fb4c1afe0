// libFuzzer target: vCard contacts, folded, quoted-printable, in any
// character set, read record by record and as the labels they make.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "lists/address_list.h"
#include "lists/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        tg::VCardReader reader(text);
        std::vector<tg::ListField> record;
        while (reader.next(record)) {
        }
    } catch (const tg::ListError&) {
    }
    for (const bool every : {false, true}) {
        tg::LabelChoice choice;
        choice.format = tg::ListFormat::VCard;
        choice.every_address = every;
        choice.cut = true;
        try {
            tg::AddressList(text, choice).count_labels(1, 1L << 40);
        } catch (const tg::ListError&) {
        } catch (const tg::UnprintableFields&) {
        }
    }
    return 0;
}
