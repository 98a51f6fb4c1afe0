#include "drivers/frame.h"

#include <iostream>
#include <string>

#include "platform/args.h"
#include "platform/files.h"
#include "platform/job_folder.h"

namespace tg {

namespace {

constexpr ErrorSite AT_READ_CNF{0x0000, 0x00A2};
constexpr ErrorSite AT_CHECK_PRINT_ALL{0x0000, 0x00D7};
constexpr ErrorSite AT_READ_LABEL{0x0000, 0x0119};
constexpr ErrorSite AT_READ_ICON{0x0000, 0x0164};

template <char PROFILE>
std::unique_ptr<Renderer> escp(const Job& job) {
    return make_escp_renderer(PROFILE, job);
}

template <const char* NAME>
std::unique_ptr<Renderer> pcl(const Job& job) {
    return make_pcl_renderer(NAME, job);
}

constexpr char PCLRASTER[] = "pclraster";
constexpr char PCLRASTER2[] = "pclraster2";
constexpr char PCLCOLOR[] = "pclcolor";

constexpr DriverSpec DRIVERS[] = {
    {"escpa", escp<'a'>, true},
    {"escpb", escp<'b'>, true},
    {"escpc", escp<'c'>, true},
    {"escpd", escp<'d'>, true},
    {"escpe", escp<'e'>, true},
    {"escpf", escp<'f'>, true},
    {"escpg", escp<'g'>, true},
    {"escph", escp<'h'>, true},
    {PCLRASTER, pcl<PCLRASTER>, false},
    {PCLRASTER2, pcl<PCLRASTER2>, true},
    {PCLCOLOR, pcl<PCLCOLOR>, true},
    {"escsgfx", make_escs_renderer, true},
};

}  // namespace

const DriverSpec* find_driver(std::string_view name) {
    for (const auto& d : DRIVERS) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

Job load_job(const DriverSpec& driver, BIOSPRT& printer) {
    const JobReadLock unchanged_while_read(".");
    Job job;
    job.CNF = CONFIG_REC::decode(read_record(std::string(CNF_FILENAME), CONFIG_REC::SIZE, AT_READ_CNF));
    if (driver.checks_PRINT_ALL && job.CNF.PRINT_ALL > 1) {
        throw DosError(RANGE_ERROR, AT_CHECK_PRINT_ALL,
                       "PRINT_ALL " + std::to_string(job.CNF.PRINT_ALL) + " in " + std::string(CNF_FILENAME),
                       "value out of range (0 or 1)");
    }
    job.PRINT_ALL = job.CNF.PRINT_ALL != 0;
    job.NUM_LABELS = job.CNF.NUM_LABS;
    printer.PRINTER_NUMBER = job.CNF.PORT == '1' ? 1 : 0;
    if (job.PRINT_ALL) {
        job.THELABEL = LABEL_TYPE::decode(read_record(std::string(LABEL_FILENAME), LABEL_TYPE::SIZE, AT_READ_LABEL));
    }
    if (job.has_icon()) {
        job.ICON = ICON_TYPE::decode(read_record(std::string(ICON_FILENAME), ICON_TYPE::SIZE, AT_READ_ICON));
    }
    return job;
}

int run_driver(std::string_view name, int argc, char** argv) {
    const DriverSpec* driver = find_driver(name);
    if (!driver) {
        std::cerr << name << ": no such driver\n";
        return 1;
    }
    if (dos_arguments(argc, argv).empty()) {
        screen_line("The program requires Tagwell.");
        return 0;
    }
    try {
        BIOSPRT printer;
        const Job job = load_job(*driver, printer);
        const auto renderer = driver->make_renderer(job);
        TerminalConsole console;
        {
            KeyboardMode keys;
            PRINT_LABELS(*renderer, job, printer, console);
        }
        printer.close();
        return 0;
    } catch (const DosError& e) {
        report_run_error(e, name, std::cout, std::cerr);
        return e.number;
    }
}

}  // namespace tg
