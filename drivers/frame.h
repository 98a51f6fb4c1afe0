// The frame every driver shares: guard, job loading, the renderer's copy
// loop, the end of the run.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "drivers/dialect.h"
#include "drivers/page_graphics.h"
#include "drivers/renderer.h"

namespace tg {

// One driver program: the dialect it prints in and how its frame differs.
// What a driver's labels are on paper (a test measures them on the paper
// tgview draws, and the README's table shows them): from one label to the
// next, how wide a full label is, how many icon dots an inch holds, and the
// dots per inch of the dialect's graphics command.
struct LabelFacts {
    double pitch_inches;
    double width_inches;
    int icon_dots_per_inch;
    int graphics_x_dpi, graphics_y_dpi;
};

struct DriverSpec {
    std::string_view name;
    Dialect dialect;
    std::string_view profile;  // the ESC/P profile letter or the PCL profile name; none for ESC S
    bool checks_PRINT_ALL;     // false: any non-zero byte is true
    std::string_view printer;  // what it prints on, for its usage text
    int most_across;           // labels side by side it can print: 1, or 2 when the job asks
    LabelFacts label;
};

// Every driver, in the order the programs are listed.
std::span<const DriverSpec> all_drivers();

// The driver called `name`; nullptr when there is none.
const DriverSpec* find_driver(std::string_view name);

// True for the drivers that can print two labels side by side (pclraster,
// pclraster2): their renderer honours a job's LABELS_ACROSS of 2 (a test
// holds the table to the renderers).
bool prints_two_across(const DriverSpec& driver);

// The driver's renderer for `job`. Two labels across print `right` on the
// right, or the job's own label again when it is nullptr.
std::unique_ptr<Renderer> make_renderer(const DriverSpec& driver, const Job& job, const Job* right = nullptr);

// The driver's graphics for whole pages of dots, at its graphics resolution.
std::unique_ptr<PageGraphics> make_page_graphics(const DriverSpec& driver);

// Reads TG.CFG and, as the job asks for them, LABEL.TMP and ICON.TMP from
// the current folder; sets the port from the job. Throws DosError.
Job load_job(const DriverSpec& driver, BIOSPRT& printer);

// The whole run of driver `name`; returns the exit code.
int run_driver(std::string_view name, int argc, char** argv);

}  // namespace tg
