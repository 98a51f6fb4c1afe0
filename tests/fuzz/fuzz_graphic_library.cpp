// libFuzzer target: a graphics library file of each kind (PS, PM, NP), any
// bytes and any length, and graphics read from it by number.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "import/graphic_library.h"
#include "platform/dos_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/tmp/fuzz_graphic_library." + std::to_string(::getpid());
    for (const char* mode : {"PS", "PM", "NP"}) {
        const tg::LibraryKind& kind = *tg::library_kind_for(mode);
        {
            std::ofstream out(base + std::string(kind.extension), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
        try {
            const tg::GraphicLibrary library(kind, base);
            const long whole = library.whole_graphics();
            (void)library.trailing_bytes();
            for (const long n : {1L, 2L, whole, whole + 1, 32767L}) {
                try {
                    (void)library.graphic(n);
                } catch (const tg::DosError&) {
                }
            }
        } catch (const tg::DosError&) {
        }
        ::unlink((base + std::string(kind.extension)).c_str());
    }
    // ICON# as typed, from the first few bytes.
    try {
        (void)tg::convert_ICON_NUM(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 16)));
    } catch (const tg::DosError&) {
    }
    return 0;
}
