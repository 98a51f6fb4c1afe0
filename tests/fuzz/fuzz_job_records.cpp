// libFuzzer target: a job folder's records (TG.CFG, LABEL.TMP, ICON.TMP) as
// any bytes, printed by every driver as its frame loads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/frame.h"
#include "drivers/renderer.h"
#include "platform/biosprt.h"
#include "platform/console.h"
#include "platform/ports.h"

namespace {

struct QuietConsole : tg::Console {
    bool key_waiting() override { return false; }
    void show_progress(int, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The three records one after another, short ones filled with zeros.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bytes.resize(tg::CONFIG_REC::SIZE + tg::LABEL_TYPE::SIZE + tg::ICON_TYPE::SIZE, '\0');
    const std::string_view all(bytes);
    tg::Job job;
    job.CNF = tg::CONFIG_REC::decode(all.substr(0, tg::CONFIG_REC::SIZE));
    job.CNF.NUM_LABS = std::int16_t(job.CNF.NUM_LABS % 4);  // copies cost in proportion; a few show every path
    job.PRINT_ALL = job.CNF.PRINT_ALL != 0;
    job.NUM_LABELS = job.CNF.NUM_LABS;
    if (job.PRINT_ALL) job.THELABEL = tg::LABEL_TYPE::decode(all.substr(tg::CONFIG_REC::SIZE, tg::LABEL_TYPE::SIZE));
    if (job.has_icon()) job.ICON = tg::ICON_TYPE::decode(all.substr(tg::CONFIG_REC::SIZE + tg::LABEL_TYPE::SIZE));
    for (const tg::DriverSpec& driver : tg::all_drivers()) {
        if (driver.checks_PRINT_ALL && job.CNF.PRINT_ALL > 1) continue;  // the frame refuses it
        tg::BIOSPRT out(std::make_unique<tg::MemoryPort>(), std::make_unique<tg::MemoryPort>());
        out.PRINTER_NUMBER = job.CNF.PORT == '1' ? 1 : 0;
        QuietConsole console;
        const auto renderer = tg::make_renderer(driver, job);
        tg::PRINT_LABELS(*renderer, job, out, console);
        out.close();
    }
    return 0;
}
