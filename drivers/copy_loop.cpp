#include "drivers/renderer.h"

#include <cstring>
#include <optional>
#include <string>

namespace tg {

namespace {

// The bytes of one pass, as the renderer sends them.
std::string bytes_of_a_pass(Renderer& renderer) {
    auto port = std::make_unique<MemoryPort>();
    MemoryPort* kept = port.get();
    BIOSPRT capture(std::move(port), std::make_unique<MemoryPort>());
    renderer.copy(capture);
    capture.flush();
    return std::move(kept->received);
}

}  // namespace

void CopyPattern::send(BIOSPRT& out) const {
    // Each line is copied whole, its 40 characters at once, and the bytes
    // after its text written over by what follows it.
    out.PRINT_MADE(fixed_.size() + slots_.size() * LABEL_TYPE::LINE_WIDTH, [this](char* to) {
        char* at = to;
        std::size_t from = 0;
        for (const Slot& slot : slots_) {
            std::memcpy(at, fixed_.data() + from, slot.at - from);
            at += slot.at - from;
            std::memcpy(at, slot.line->chars.data(), LABEL_TYPE::LINE_WIDTH);
            at += slot.line->text().size();
            from = slot.at;
        }
        std::memcpy(at, fixed_.data() + from, fixed_.size() - from);
        at += fixed_.size() - from;
        return std::size_t(at - to);
    });
}

void PRINT_LABELS(Renderer& renderer, const Job& job, BIOSPRT& out, Console& console) {
    renderer.prologue(out);
    const int step = renderer.labels_per_pass();
    // Every pass of a run is the same bytes: they are made once and handed
    // to the port whole, so a long run costs little more than its writing.
    std::optional<std::string> pass;
    // A counter wider than NUM_LABELS, so 32767 copies end after the last one.
    for (long c = 1; step > 0 && c <= job.NUM_LABELS; c += step) {
        if (console.key_waiting()) break;
        if (job.PRINT_ALL) console.show_progress(int(c), job.NUM_LABELS);
        if (!pass) pass = bytes_of_a_pass(renderer);
        out.PRINT_STRING(*pass);
        out.end_of_copy();
    }
    renderer.epilogue(out);
}

}  // namespace tg
