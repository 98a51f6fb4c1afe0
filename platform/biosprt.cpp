#include "platform/biosprt.h"

#include <chrono>

namespace tg {

namespace {
// A copy's bytes go out once this many are waiting, or once this long has
// passed since the last write-out, whichever comes first.
constexpr std::size_t WRITE_OUT_BYTES = 1 << 18;
constexpr auto WRITE_OUT_AFTER = std::chrono::milliseconds(10);
}  // namespace

BIOSPRT::BIOSPRT(std::unique_ptr<PortSink> lpt1, std::unique_ptr<PortSink> lpt2)
    : ports_{std::move(lpt1), std::move(lpt2)} {}

BIOSPRT::BIOSPRT() : BIOSPRT(printer_port(0), printer_port(1)) {}

void BIOSPRT::PRINT_STRING(std::string_view s) {
    if (s.empty()) return;
    open_port();
    pending_.append(s);
    PRINTER_ERROR = STATUS_OK;
}

void BIOSPRT::PRINT_LINE(std::string_view s) {
    open_port();
    pending_.append(s);
    pending_.append("\r\n");
    PRINTER_ERROR = STATUS_OK;
}

void BIOSPRT::end_of_copy() {
    if (pending_.size() >= WRITE_OUT_BYTES || std::chrono::steady_clock::now() - last_write_out_ >= WRITE_OUT_AFTER) flush();
}

void BIOSPRT::flush() {
    last_write_out_ = std::chrono::steady_clock::now();
    if (pending_.empty()) return;
    ports_[PRINTER_NUMBER == 1 ? 1 : 0]->write(pending_);
    pending_.clear();
}

void BIOSPRT::close() {
    flush();
    for (auto& port : ports_) port->close();
}

}  // namespace tg
