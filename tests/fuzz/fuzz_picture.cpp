// libFuzzer target: the project's own code around the picture decoder: the
// size checks before decoding, the grey, the scaling to an icon and the
// threshold; any bytes, as tgicon and tgprint take them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pictures/icon_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
    tg::IconReading how;
    how.dither = data[0] & 1;
    how.invert = data[0] & 2;
    how.fit = data[0] & 4;
    if (data[0] & 8) how.threshold_percent = data[0] % 101;
    try {
        (void)tg::icon_from_picture(content, "", how);
    } catch (const tg::BadPicture&) {
    }
    try {
        (void)tg::grey_picture(content, 16 + data[0]);
    } catch (const tg::BadPicture&) {
    }
    return 0;
}
