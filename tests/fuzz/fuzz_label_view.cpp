// libFuzzer target: any byte sequence, in each dialect, must draw without
// crashing, hanging or growing without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "view/label_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    tg::ViewOptions options;
    options.dpi = 60;
    options.page_inches = 4;
    options.max_pages = 3;
    for (tg::Dialect d : {tg::Dialect::Escp, tg::Dialect::Pcl, tg::Dialect::Escs}) {
        tg::MemoryPages pages(options);
        tg::Paper paper(options, pages);
        tg::Warnings warnings;
        try {
            tg::draw_stream(stream, d, paper, warnings, size % 2 == 1);
        } catch (const tg::PaperLimit&) {
        }
    }
    (void)tg::detect_dialect(stream);
    return 0;
}
