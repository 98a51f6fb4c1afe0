// BIOSPRT: every printer byte goes out through PRINT_STRING or PRINT_LINE,
// in order and unchanged, to the port that PRINTER_NUMBER names.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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

    // The characters of s; nothing for an empty string. Inline: renderers
    // hand over many short pieces.
    void PRINT_STRING(std::string_view s) {
        if (s.empty()) return;
        open_port();
        keep(s);
        PRINTER_ERROR = STATUS_OK;
    }
    // The characters of s, then CR and LF.
    void PRINT_LINE(std::string_view s);
    // Bytes made straight where the port's bytes are kept: fill(at) writes
    // at most `most` bytes from `at` on and returns how many it wrote. For
    // a pass made of pieces, without a call and a check for each piece.
    template <class Fill>
    void PRINT_MADE(std::size_t most, Fill fill) {
        if (most == 0) return;
        open_port();
        if (most > pending_room_ - pending_size_) make_room(most);
        const std::size_t made = fill(pending_.get() + pending_size_);
        pending_size_ += made;
        if (made > 0) PRINTER_ERROR = STATUS_OK;
    }

    // Called at the end of every copy: hands the bytes kept so far to the
    // port when 10 ms have passed since the last time, and whole blocks of
    // 256 KB of them whenever there are. A printer thus gets its copies
    // without delay to notice, and a file gets large writes that each fill
    // a 256 KB block of it: one system call a copy would cost long runs
    // twice the time of the copying itself, and writes across blocks a
    // fifth more than writes of whole ones.
    void end_of_copy();
    // Hands the bytes kept so far to the port.
    void flush();
    // Flushes and closes both ports; throws DosError if a port failed.
    void close();

private:
    // The port opens when its first byte is handed over, so a port that
    // cannot be opened ends the run before any progress display.
    void open_port() {
        if (!port_open_[PRINTER_NUMBER == 1]) {
            ports_[PRINTER_NUMBER == 1]->open();
            port_open_[PRINTER_NUMBER == 1] = true;
        }
    }
    // Adds s (not empty) to the bytes kept for the port.
    void keep(std::string_view s) {
        if (s.size() > pending_room_ - pending_size_) make_room(s.size());
        std::memcpy(pending_.get() + pending_size_, s.data(), s.size());
        pending_size_ += s.size();
    }
    void make_room(std::size_t more);
    // Hands the first n bytes kept to the port.
    void write_out(std::size_t n);

    std::array<std::unique_ptr<PortSink>, 2> ports_;
    std::array<bool, 2> port_open_{};
    std::unique_ptr<char[]> pending_;
    std::size_t pending_size_ = 0, pending_room_ = 0;
    std::uint64_t written_ = 0;  // to either port
    std::int64_t last_write_out_ms_;
};

}  // namespace tg
