// libFuzzer target: the icon files read as text: the text icon and the
// ASCII icon as the label program's files are, tgicon's text drawings, and a
// packed .ICN.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "iconutil/icon_text.h"
#include "pictures/icon_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tg::icon_text_lines(text, 60);
    const tg::ICON_TYPE from_text = tg::text_to_icon(text);
    const tg::ICON_TYPE from_ascii = tg::ascii_to_icon(text);
    (void)tg::icon_to_text(from_text);
    (void)tg::icon_to_ascii(from_ascii);
    for (const auto kind : {tg::PictureKind::Text, tg::PictureKind::Icn}) {
        for (const bool fit : {false, true}) {
            tg::IconReading how;
            how.kind = kind;
            how.fit = fit;
            try {
                (void)tg::icon_from_picture(text, "", how);
            } catch (const tg::BadPicture&) {
            }
        }
    }
    return 0;
}
