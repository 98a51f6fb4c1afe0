/*
 * Keeps printer bytes in pending_ and hands them to the selected port in blocks. Each print
 * appends and marks the status good, and the bytes go out once they reach FLUSH_AT (65536 bytes),
 * or on flush() or close().
 */
#include "shared/biosprt.h"

namespace tg {

namespace {
constexpr std::size_t FLUSH_AT = 1 << 16;
}

BIOSPRT::BIOSPRT(std::unique_ptr<PortSink> lpt1, std::unique_ptr<PortSink> lpt2)
    : ports_{std::move(lpt1), std::move(lpt2)} {}

BIOSPRT::BIOSPRT() : BIOSPRT(printer_port(0), printer_port(1)) {}

void BIOSPRT::PRINT_STRING(std::string_view s) {
    if (s.empty()) return;
    pending_.append(s);
    PRINTER_ERROR = STATUS_OK;
    if (pending_.size() >= FLUSH_AT) flush();
}

void BIOSPRT::PRINT_LINE(std::string_view s) {
    pending_.append(s);
    pending_.append("\r\n");
    PRINTER_ERROR = STATUS_OK;
    if (pending_.size() >= FLUSH_AT) flush();
}

void BIOSPRT::flush() {
    if (pending_.empty()) return;
    // PRINTER_NUMBER 1 selects LPT2; 0 and every other value go to LPT1.
    ports_[PRINTER_NUMBER == 1 ? 1 : 0]->write(pending_);
    pending_.clear();
}

void BIOSPRT::close() {
    flush();
    for (auto& port : ports_) port->close();
}

}  // namespace tg
