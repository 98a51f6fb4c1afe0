#include "drivers/renderer.h"

namespace tg {

void PRINT_LABELS(Renderer& renderer, const Job& job, BIOSPRT& out, Console& console) {
    renderer.prologue(out);
    const int step = renderer.labels_per_pass();
    // A counter wider than NUM_LABELS, so 32767 copies end after the last one.
    for (long c = 1; step > 0 && c <= job.NUM_LABELS; c += step) {
        if (console.key_waiting()) break;
        if (job.PRINT_ALL) console.show_progress(int(c), job.NUM_LABELS);
        renderer.copy(out);
        out.end_of_copy();
    }
    renderer.epilogue(out);
}

}  // namespace tg
