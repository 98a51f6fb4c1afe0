// BIOSPRT: every printer byte goes out through PRINT_STRING or PRINT_LINE,
// in order and unchanged, to the port that PRINTER_NUMBER names.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ports.h"

namespace tg {

class BIOSPRT {
public:
    // Status of a byte the port took: selected, not busy.
    static constexpr std::uint8_t STATUS_OK = 0x90;

    BIOSPRT(std::unique_ptr<PortSink> lpt1, std::unique_ptr<PortSink> lpt2);
    // The machine's ports LPT1 and LPT2.
    BIOSPRT();

    std::uint16_t PRINTER_NUMBER = 0;
    std::uint8_t PRINTER_ERROR = 0;

    // The characters of s; nothing for an empty string.
    void PRINT_STRING(std::string_view s);
    // The characters of s, then CR and LF.
    void PRINT_LINE(std::string_view s);

    // Hands the bytes kept so far to the port. The drivers call it at the end
    // of every copy; bytes are kept in between because one write a byte
    // would make long runs hundreds of times slower.
    void flush();
    // Flushes and closes both ports; throws DosError if a port failed.
    void close();

private:
    std::array<std::unique_ptr<PortSink>, 2> ports_;
    std::string pending_;
};

}  // namespace tg
