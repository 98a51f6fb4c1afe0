#include "platform/biosprt.h"

#include <time.h>

#include <algorithm>

namespace tg {

namespace {
// A copy's bytes go out once this many are waiting, or once this long has
// passed since the last write-out, whichever comes first.
constexpr std::size_t WRITE_OUT_BYTES = 1 << 18;
constexpr std::int64_t WRITE_OUT_AFTER_MS = 10;

// Milliseconds of the monotonic clock as the system last stepped it (every
// few milliseconds): read at every copy, where the precise clock would cost
// a list of labels more than its writing.
std::int64_t clock_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
}  // namespace

BIOSPRT::BIOSPRT(std::unique_ptr<PortSink> lpt1, std::unique_ptr<PortSink> lpt2)
    : ports_{std::move(lpt1), std::move(lpt2)}, last_write_out_ms_(clock_ms()) {}

BIOSPRT::BIOSPRT() : BIOSPRT(printer_port(0), printer_port(1)) {}

void BIOSPRT::PRINT_LINE(std::string_view s) {
    open_port();
    if (!s.empty()) keep(s);
    keep("\r\n");
    PRINTER_ERROR = STATUS_OK;
}

// Twice the room each time, as a string grows: a server prints many short
// jobs at once, each with a BIOSPRT of its own.
void BIOSPRT::make_room(std::size_t more) {
    const std::size_t room = std::max({pending_size_ + more, 2 * pending_room_, std::size_t(256)});
    auto bigger = std::make_unique_for_overwrite<char[]>(room);
    if (pending_size_ > 0) std::memcpy(bigger.get(), pending_.get(), pending_size_);
    pending_ = std::move(bigger);
    pending_room_ = room;
}

void BIOSPRT::end_of_copy() {
    if (clock_ms() - last_write_out_ms_ >= WRITE_OUT_AFTER_MS) flush();
    else if (pending_size_ >= WRITE_OUT_BYTES) write_out(pending_size_ - std::size_t((written_ + pending_size_) % WRITE_OUT_BYTES));
}

void BIOSPRT::flush() { write_out(pending_size_); }

void BIOSPRT::write_out(std::size_t n) {
    last_write_out_ms_ = clock_ms();
    if (n == 0) return;
    ports_[PRINTER_NUMBER == 1 ? 1 : 0]->write(std::string_view(pending_.get(), n));
    written_ += n;
    pending_size_ -= n;
    if (pending_size_ > 0) std::memmove(pending_.get(), pending_.get() + n, pending_size_);
}

void BIOSPRT::close() {
    flush();
    for (auto& port : ports_) port->close();
}

}  // namespace tg
