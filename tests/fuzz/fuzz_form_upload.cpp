// libFuzzer target: a posted form (multipart/form-data) arriving in pieces of
// any size, as a network delivers it: read whole or refused with a reason,
// whatever the cuts.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tgprint/form_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The first byte seeds the cuts; the rest is the body.
    unsigned cuts = data[0] | 1u;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    tg::UploadedForm form;
    tg::MultipartReader reader("----form", "file", discard, form);
    while (!body.empty()) {
        cuts = cuts * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(body.size(), 1 + (cuts >> 16) % 64);
        if (reader.feed(body.substr(0, piece))) break;
        body.remove_prefix(piece);
    }
    (void)reader.ended();
    return 0;
}
