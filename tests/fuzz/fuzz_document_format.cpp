// libFuzzer target: what a document sent without a format is, from any first
// bytes: an answer, never an exception or a read past them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tgprint/document_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that a read past it is seen.
    const std::unique_ptr<unsigned char[]> header(new unsigned char[size ? size : 1]);
    for (std::size_t i = 0; i < size; ++i) header[i] = data[i];
    (void)tg::document_format_of(header.get(), size);
    return 0;
}
