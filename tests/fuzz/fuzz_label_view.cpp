// libFuzzer target: any byte sequence, in each dialect, must draw without
// crashing, hanging or growing without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/label_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    tg::ViewOptions options;
    options.dpi = 60;
    options.max_page_inches = 4;
    for (tg::Dialect d : {tg::Dialect::Escp, tg::Dialect::Pcl, tg::Dialect::Escs}) {
        tg::Paper paper(options);
        tg::Warnings warnings;
        tg::draw_stream(stream, d, paper, warnings, size % 2 == 1);
        (void)paper.picture();
    }
    (void)tg::detect_dialect(stream);
    return 0;
}
