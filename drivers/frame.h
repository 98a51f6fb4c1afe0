// The frame every driver shares: guard, job loading, the renderer's copy
// loop, the end of the run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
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

// What the label's FONT does on a driver's labels: values 0 to 4, then every
// higher value.
using FontMeanings = std::array<std::string_view, 6>;

struct DriverSpec {
    std::string_view name;
    Dialect dialect;
    std::string_view profile;  // the ESC/P profile letter or the PCL profile name; none for ESC S
    bool checks_PRINT_ALL;     // false: any non-zero byte is true
    std::string_view printer;  // what it prints on, for its usage text
    int most_across;           // labels side by side it can print: 1, or 2 when the job asks
    LabelFacts label;
    const FontMeanings* fonts;  // shared by the drivers that print FONT alike
};

// Every driver, in the order the programs are listed.
std::span<const DriverSpec> all_drivers();

// The names of the drivers `chosen` picks (all without it), in the table's
// order, a run of three or more neighbours by its ends: "escpa-escph, pclraster".
std::string driver_names(const std::function<bool(const DriverSpec&)>& chosen = {});

// What FONT does, as a table: a column for each set of drivers that print it
// alike, a row for each value; lines indented by `indent`.
std::string font_table(std::string_view indent);

// The same in one paragraph: "escpa, escpc-escph: 0 plain / 1 ...; escpb: ...".
std::string font_summary();

// `text` with the facts of the table in place of {DRIVERS} (every driver's
// name), {TWO_ACROSS} (those that print two across, "a and b"),
// {FONT_TABLE} (font_table, indented by two blanks) and {FONT_SUMMARY}: for
// help texts.
std::string with_driver_facts(std::string_view text);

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
