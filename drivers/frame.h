// The frame every driver shares: guard, job loading, the renderer's copy
// loop, the end of the run.
#pragma once

#include <memory>
#include <string_view>

#include "drivers/renderer.h"

namespace tg {

struct DriverSpec {
    std::string_view name;
    std::unique_ptr<Renderer> (*make_renderer)(const Job& job);
    bool checks_PRINT_ALL;  // false: any non-zero byte is true
    std::string_view printer;  // what it prints on, for its usage text
};

// The driver called `name`; nullptr when there is none.
const DriverSpec* find_driver(std::string_view name);

// Reads TG.CFG and, as the job asks for them, LABEL.TMP and ICON.TMP from
// the current folder; sets the port from the job. Throws DosError.
Job load_job(const DriverSpec& driver, BIOSPRT& printer);

// The whole run of driver `name`; returns the exit code.
int run_driver(std::string_view name, int argc, char** argv);

}  // namespace tg
