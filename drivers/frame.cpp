/*
 * Keeps the table of label drivers and everything that works from it: finding a driver by name,
 * building its renderer or page graphics for its dialect, and the driver lists and FONT tables
 * that help text is filled with. run_driver is the whole life of one driver program. It looks the
 * name up, answers --help or --version, then, given an argument, loads the job from the current
 * folder, prints it through PRINT_LABELS and closes the port. A DosError from any of these steps
 * becomes the program's exit status.
 */
#include "drivers/frame.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "platform/args.h"
#include "platform/files.h"
#include "shared/job_folder.h"

namespace tg {

namespace {

// The places load_job's failures are reported from: the job lock, the three record reads and the
// PRINT_ALL range check.
constexpr ErrorSite AT_FINISH_JOB{0x0000, 0x0094};
constexpr ErrorSite AT_READ_CNF{0x0000, 0x00A2};
constexpr ErrorSite AT_CHECK_PRINT_ALL{0x0000, 0x00D7};
constexpr ErrorSite AT_READ_LABEL{0x0000, 0x0119};
constexpr ErrorSite AT_READ_ICON{0x0000, 0x0164};

using enum Dialect;

// What FONT does: the ESC/P print styles, escpb's ribbon colours, the PCL
// fonts, pclcolor's text colours and the ESC S fonts.
constexpr FontMeanings ESCP_STYLES = {"plain", "superscript", "emphasized", "double width", "plain", "plain"};
constexpr FontMeanings RIBBON_COLOURS = {"black", "magenta", "cyan", "violet", "green", "black"};
constexpr FontMeanings PCL_FONTS = {"12 point, pitch 10", "6 point", "bold", "pitch 5 (wide)", "12 point, pitch 10", "printer's current"};
constexpr FontMeanings TEXT_COLOURS = {"black", "red", "green", "blue", "as before", "as before"};
constexpr FontMeanings ESCS_FONTS = {"pica", "elite", "condensed", "proportional", "pica, double width", "printer's current"};

// Labels across at most, the label facts (pitch and full width in inches,
// icon dots per inch, and the graphics command's dots per inch across and
// down), and what FONT does.
constexpr DriverSpec DRIVERS[] = {
    {"escpa", Escp, "a", true, "an ESC/P dot-matrix printer, printer profile a", 1, {1.50, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escpb", Escp, "b", true, "an ESC/P colour dot-matrix printer, printer profile b (FONT selects the ribbon colour)", 1, {1.00, 4.7, 80, 240, 72},
     &RIBBON_COLOURS},
    {"escpc", Escp, "c", true, "an ESC/P dot-matrix printer, printer profile c", 1, {0.83, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escpd", Escp, "d", true, "an ESC/P dot-matrix printer, printer profile d", 1, {1.83, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escpe", Escp, "e", true, "an ESC/P dot-matrix printer, printer profile e", 1, {0.83, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escpf", Escp, "f", true, "an ESC/P dot-matrix printer, printer profile f", 1, {1.00, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escpg", Escp, "g", true, "an ESC/P dot-matrix printer, printer profile g", 1, {1.50, 4.7, 80, 240, 72}, &ESCP_STYLES},
    {"escph", Escp, "h", true, "an ESC/P dot-matrix printer, printer profile h", 1, {1.00, 4.7, 80, 240, 72}, &ESCP_STYLES},
    // pclraster and pclraster2 print alike; only pclraster takes any non-zero PRINT_ALL as true.
    {"pclraster", Pcl, "pclraster", false, "a PCL printer at 75 dots per inch, one or two labels across", 2, {1.00, 4.7, 75, 75, 75}, &PCL_FONTS},
    {"pclraster2", Pcl, "pclraster", true, "a PCL printer at 75 dots per inch, one or two labels across", 2, {1.00, 4.7, 75, 75, 75}, &PCL_FONTS},
    {"pclcolor", Pcl, "pclcolor", true, "a PCL colour printer at 90 dots per inch (FONT selects the text colour)", 1, {1.00, 4.7, 90, 90, 90},
     &TEXT_COLOURS},
    {"escsgfx", Escs, "", true, "a printer whose graphics command carries a four-digit count (ESC S)", 1, {1.00, 4.7, 80, 80, 72}, &ESCS_FONTS},
};

// Whether two names differ in their last letter only (escpa, escpb).
bool one_family(std::string_view a, std::string_view b) { return a.size() == b.size() && a.substr(0, a.size() - 1) == b.substr(0, b.size() - 1); }

// The names of the drivers at `at` (places in the table, in order), a run of
// three or more neighbours of one family by its ends: "escpa, escpc-escph".
std::string names_at(const std::vector<std::size_t>& at) {
    // Example: at = {0, 2, 3, 4, 5, 6, 7} gives "escpa" for the lone 0, then a run from 2 to 7
    // that prints as "escpa, escpc-escph".
    std::string names;
    for (std::size_t r = 0; r < at.size();) {
        // A run grows while places stay consecutive and each next name is of one family with the
        // run's first name, so pclraster and pclraster2 (lengths differ) never join.
        std::size_t end = r;
        while (end + 1 < at.size() && at[end + 1] == at[end] + 1 && one_family(DRIVERS[at[r]].name, DRIVERS[at[end + 1]].name)) ++end;
        // Appended piece by piece: GCC 12 at -O3 takes "-" + std::string for
        // overlapping copies (-Wrestrict) where there are none.
        if (!names.empty()) names.append(", ");
        names.append(DRIVERS[at[r]].name);
        // Two neighbours are listed with a comma; only three or more collapse to first-last.
        if (end > r) names.append(end - r >= 2 ? "-" : ", ").append(DRIVERS[at[end]].name);
        r = end + 1;
    }
    return names;
}

// The drivers that print FONT alike.
struct FontGroup {
    // Groups are told apart by this pointer, not by the strings, so two equal tables would make
    // two groups.
    const FontMeanings* fonts;
    std::string drivers;
};

// In the order the table first names each.
std::vector<FontGroup> font_groups() {
    std::vector<FontGroup> groups;
    for (const DriverSpec& first : DRIVERS) {
        // A FontMeanings already grouped was gathered in full when the table first named it.
        if (std::any_of(groups.begin(), groups.end(), [&](const FontGroup& g) { return g.fonts == first.fonts; })) continue;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < std::size(DRIVERS); ++i) {
            if (DRIVERS[i].fonts == first.fonts) at.push_back(i);
        }
        groups.push_back({first.fonts, names_at(at)});
    }
    return groups;
}

// The row labels of font_table and font_summary, one per entry of a FontMeanings; the last stands
// for every value above 4.
constexpr const char* FONT_VALUES[] = {"0", "1", "2", "3", "4", "5+"};

void show_usage(const DriverSpec& driver) {
    std::cout << "Usage: " << driver.name << " x\n"
              << "Print the label job in the current folder (TG.CFG, LABEL.TMP, ICON.TMP) on\n"
              << driver.printer << ".\n"
              << "The label-design program or tgjob writes the job; any one argument starts the print.\n"
              << "The job names port LPT1 or LPT2; TG_LPT1 and TG_LPT2 say what stands behind them:\n"
              << "a device or file (appended to) or |command (the bytes piped to it); unset, the\n"
              << "files LPT1.PRN and LPT2.PRN in the current folder. Several drivers writing into\n"
              << "one pipe or device at once may interleave their bytes; share a printer through\n"
              << "a print spooler (TG_LPT1='|lp -d QUEUE -o raw').\n"
              << "A key pressed on the terminal stops printing after the current copy.\n";
}

// A sole argument that is exactly --help or --version asks for that and
// nothing else; any other argument is the one the guard asks for.
bool answered_help_or_version(const DriverSpec& driver, int argc, char** argv) {
    // Exactly one argument; with more, even --help is left to the print path.
    if (argc != 2) return false;
    const std::string_view arg = argv[1];
    if (arg == "--help") show_usage(driver);
    else if (arg == "--version") std::cout << driver.name << " (Tagwell companion programs) " << TG_VERSION << '\n';
    else return false;
    return true;
}

}  // namespace

std::span<const DriverSpec> all_drivers() { return DRIVERS; }

std::string driver_names(const std::function<bool(const DriverSpec&)>& chosen) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < std::size(DRIVERS); ++i) {
        // An empty chosen takes every driver.
        if (!chosen || chosen(DRIVERS[i])) at.push_back(i);
    }
    return names_at(at);
}

std::string font_table(std::string_view indent) {
    const auto groups = font_groups();
    std::vector<std::size_t> width;
    for (const auto& g : groups) {
        std::size_t w = g.drivers.size();
        for (const auto meaning : *g.fonts) w = std::max(w, meaning.size());
        // Each column is as wide as its longest cell, header included, plus two spaces.
        width.push_back(w + 2);
    }
    const auto line = [&](std::string_view first, const auto& cell) {
        // The first column is padded to 6 characters, so labels must stay within 6 ("FONT" gets 2
        // spaces, "5+" gets 4).
        std::string text = std::string(indent) + std::string(first) + std::string(6 - first.size(), ' ');
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const std::string c(cell(groups[g]));
            // The last column is not padded, so lines carry no trailing spaces.
            text += c + (g + 1 < groups.size() ? std::string(width[g] - c.size(), ' ') : "");
        }
        return text + "\n";
    };
    std::string table = line("FONT", [](const FontGroup& g) { return g.drivers; });
    for (std::size_t v = 0; v < std::size(FONT_VALUES); ++v) table += line(FONT_VALUES[v], [v](const FontGroup& g) { return (*g.fonts)[v]; });
    return table;
}

std::string with_driver_facts(std::string_view text) {
    const auto last_joined = [](std::string names, const char* word) {
        // Only the last ", " changes: "pclraster, pclraster2" becomes "pclraster and pclraster2";
        // a single name stays as it is.
        if (const std::size_t last = names.rfind(", "); last != std::string::npos) names.replace(last, 2, word);
        return names;
    };
    std::string filled(text);
    for (const auto& [mark, fact] : {std::pair<std::string, std::string>{"{DRIVERS}", last_joined(driver_names(), " or ")},
                                     {"{TWO_ACROSS}", last_joined(driver_names(prints_two_across), " and ")}, {"{FONT_TABLE}", font_table("  ")},
                                    {"{FONT_SUMMARY}", font_summary()}}) {
        // Every occurrence of a mark is replaced, not only the first.
        for (std::size_t at; (at = filled.find(mark)) != std::string::npos;) filled.replace(at, mark.size(), fact);
    }
    return filled;
}

std::string font_summary() {
    std::string summary;
    for (const auto& g : font_groups()) {
        // Builds groups such as "escpb: 0 black / 1 magenta / ...", parted by "; ".
        summary += (summary.empty() ? "" : "; ") + g.drivers + ":";
        for (std::size_t v = 0; v < std::size(FONT_VALUES); ++v) summary += (v ? " / " : " ") + std::string(FONT_VALUES[v]) + " " + std::string((*g.fonts)[v]);
    }
    return summary;
}

// Exact, case-sensitive match; nullptr for an unknown name.
const DriverSpec* find_driver(std::string_view name) {
    for (const auto& d : DRIVERS) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

std::unique_ptr<Renderer> make_renderer(const DriverSpec& driver, const Job& job, const Job* right) {
    switch (driver.dialect) {
        case Escp: return make_escp_renderer(driver.profile, job);
        // Only PCL takes a second job; without one, the same job fills both labels across.
        case Pcl: return make_pcl_renderer(driver.profile, job, right ? *right : job);
        case Escs: return make_escs_renderer(job);
    }
    // Reached only for a value outside the three dialects.
    return nullptr;
}

std::unique_ptr<PageGraphics> make_page_graphics(const DriverSpec& driver) {
    switch (driver.dialect) {
        case Escp: return make_escp_page_graphics(driver.profile);
        // PCL page graphics are told the dots per inch across from the driver's label facts (75 or
        // 90 in the table).
        case Pcl: return make_pcl_page_graphics(driver.profile, driver.label.graphics_x_dpi);
        case Escs: return make_escs_page_graphics();
    }
    return nullptr;
}

// True for pclraster and pclraster2 in the table.
bool prints_two_across(const DriverSpec& driver) { return driver.most_across == 2; }

Job load_job(const DriverSpec& driver, BIOSPRT& printer) {
    // Held until the return, so all three records are read under one lock.
    const JobReadLock unchanged_while_read(".", AT_FINISH_JOB);
    Job job;
    job.CNF = CONFIG_REC::decode(read_record(std::string(CNF_FILENAME), CONFIG_REC::SIZE, AT_READ_CNF));
    // Drivers that skip this check take any non-zero PRINT_ALL as true below.
    if (driver.checks_PRINT_ALL && job.CNF.PRINT_ALL > 1) {
        throw DosError(RANGE_ERROR, AT_CHECK_PRINT_ALL,
                       "PRINT_ALL " + std::to_string(job.CNF.PRINT_ALL) + " in " + std::string(CNF_FILENAME),
                       "value out of range (0 or 1)");
    }
    job.PRINT_ALL = job.CNF.PRINT_ALL != 0;
    job.NUM_LABELS = job.CNF.NUM_LABS;
    // PORT '1' selects printer 1; any other byte selects 0.
    printer.PRINTER_NUMBER = job.CNF.PORT == '1' ? 1 : 0;
    if (job.PRINT_ALL) {
        // LABEL.TMP is read only when the label text is printed; otherwise THELABEL keeps its
        // default.
        job.THELABEL = LABEL_TYPE::decode(read_record(std::string(LABEL_FILENAME), LABEL_TYPE::SIZE, AT_READ_LABEL));
    }
    if (job.has_icon()) {
        // ICON.TMP is read only when has_icon says so, after the config and label are in place.
        job.ICON = ICON_TYPE::decode(read_record(std::string(ICON_FILENAME), ICON_TYPE::SIZE, AT_READ_ICON));
    }
    return job;
}

int run_driver(std::string_view name, int argc, char** argv) {
    const DriverSpec* driver = find_driver(name);
    if (!driver) {
        // Unknown names exit with 1, before any argument is looked at.
        std::cerr << name << ": no such driver\n";
        return 1;
    }
    if (answered_help_or_version(*driver, argc, argv)) return 0;
    if (dos_arguments(argc, argv).empty()) {
        // Without an argument nothing is printed, and the exit status is still 0.
        screen_line("The program requires Tagwell.");
        return 0;
    }
    try {
        // Made before load_job, which sets its PRINTER_NUMBER from the job.
        BIOSPRT printer;
        const Job job = load_job(*driver, printer);
        const auto renderer = make_renderer(*driver, job);
        TerminalConsole console;
        {
            // Scoped to the printing alone, so its terminal mode is undone before the port is
            // closed or an error is reported.
            KeyboardMode keys;
            PRINT_LABELS(*renderer, job, printer, console);
        }
        // Closing can still fail with a DosError, which the handler below reports like any other.
        printer.close();
        return 0;
    } catch (const DosError& e) {
        report_run_error(e, name, std::cout, std::cerr);
        // The error's number is the exit status; exceptions other than DosError are not caught
        // here.
        return e.number;
    }
}

}  // namespace tg
