// tgprint: offers label printers to every machine on the network as IPP
// Everywhere printers, one driver per printer dialect, on PAPPL's main
// loop: address lists and pictures print as the drivers print them.
#include <pappl/pappl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tgprint/access.h"
#include "tgprint/commands.h"
#include "tgprint/everywhere_attributes.h"
#include "tgprint/file_device.h"
#include "tgprint/label_jobs.h"
#include "tgprint/option_words.h"
#include "tgprint/pappl_workarounds.h"

namespace {

using namespace tg;

constexpr const char* NATIVE_FORMAT = "application/vnd.cups-raw";

// The twelve drivers, named after the driver programs.
std::vector<pappl_pr_driver_t>& printer_drivers() {
    static std::vector<std::string> descriptions;
    static std::vector<pappl_pr_driver_t> drivers = [] {
        std::vector<pappl_pr_driver_t> list;
        for (const auto& d : all_drivers()) descriptions.push_back("Tagwell labels on " + std::string(d.printer));
        for (std::size_t i = 0; i < all_drivers().size(); ++i) {
            list.push_back({all_drivers()[i].name.data(), descriptions[i].c_str(), nullptr, nullptr});
        }
        return list;
    }();
    return drivers;
}

// A label printer has no display or buzzer to reach: identifying it
// writes the message to the log, where the administrator sees it.
void identify_printer(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: %s", message ? message : "this printer");
}

// The label stock as PWG names a size of its own: "oe_tagwell-label_4.7x1.5in".
std::string label_media_name(const LabelFacts& label) {
    const auto inches = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        std::string s = text;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    };
    return "oe_tagwell-label_" + inches(label.width_inches) + "x" + inches(label.pitch_inches) + "in";
}

bool describe_printer(pappl_system_t* system, const char* driver_name, const char* device_uri, const char*,
                      pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    const DriverSpec* driver = find_driver(driver_name);
    if (!driver) return false;
    if (std::string why; device_uri && (!file_device_allowed(device_uri, why) || !device_allowed(device_uri, why))) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused the device %s: %s", device_uri, why.c_str());
        return false;
    }
    data->printfile_cb = caught<print_raw_job>;
    print_raster_through_graphics(data);
    data->format = NATIVE_FORMAT;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "Tagwell %s", driver_name);
    data->ppm = 10;
    data->kind = PAPPL_KIND_LABEL;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->identify_cb = identify_printer;
    data->identify_supported = data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    // The dialect's own resolution and the label stock its driver feeds.
    data->num_resolution = 1;
    data->x_resolution[0] = data->x_default = driver->label.graphics_x_dpi;
    data->y_resolution[0] = data->y_default = driver->label.graphics_y_dpi;
    data->sides_supported = data->sides_default = PAPPL_SIDES_ONE_SIDED;
    // Made once: PAPPL keeps the name's pointer for as long as a printer lives.
    static const std::vector<std::string> media_names = [] {
        std::vector<std::string> names;
        for (const auto& d : all_drivers()) names.push_back(label_media_name(d.label));
        return names;
    }();
    data->num_media = 1;
    data->media[0] = media_names[std::size_t(driver - all_drivers().data())].c_str();
    data->num_source = 1;
    data->source[0] = "main";
    std::strncpy(data->media_ready[0].size_name, data->media[0], sizeof data->media_ready[0].size_name - 1);
    std::strncpy(data->media_ready[0].source, data->source[0], sizeof data->media_ready[0].source - 1);
    data->num_type = 1;
    data->type[0] = "labels";
    std::strncpy(data->media_ready[0].type, data->type[0], sizeof data->media_ready[0].type - 1);
    data->media_ready[0].size_width = int(std::lround(driver->label.width_inches * 2540));
    data->media_ready[0].size_length = int(std::lround(driver->label.pitch_inches * 2540));
    // A margin of a millimetre: CUPS names a stock without margins
    // "….Borderless", and its raster filters then render a letter page.
    data->left_right = data->bottom_top = 100;
    data->media_ready[0].left_margin = data->media_ready[0].right_margin = 100;
    data->media_ready[0].top_margin = data->media_ready[0].bottom_margin = 100;
    data->media_default = data->media_ready[0];
    add_label_settings(*driver, data, attrs);
    add_everywhere_attributes(system, *driver, attrs);
    return true;
}

pappl_system_t* make_system(int num_options, cups_option_t* options, void*) {
    use_output_folder(option_value(num_options, options, "output-directory", ""));
    return create_label_system(num_options, options, NATIVE_FORMAT, printer_drivers(), describe_printer);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "drivers") return list_drivers(printer_drivers());
    if (const std::string missing = pappl_workarounds_missing(); !missing.empty()) {
        std::cerr << "tgprint: " << missing << ". tgprint is made for PAPPL 1.3.\n";
        return 1;
    }
    add_device_schemes();
    if (command == "devices") say_whether_discovery_works();
    std::vector<std::string> added;
    std::vector<char*> args(argv, argv + argc);
    if (command == "submit") args = with_document_format(argc, argv, added);
    argc = int(args.size());
    args.push_back(nullptr);
    argv = args.data();
    const std::string own_socket = keep_commands_private();
    if (another_account_serves(argc, argv, own_socket)) return 1;
    if (argc > 1 && std::strcmp(argv[1], "server") == 0) {
        ::umask(077);  // spool, state and log are the owner's alone
        if (::geteuid() == 0) std::cerr << "tgprint: running as root; run it under an account of its own in the lp group\n";
    }
    auto& drivers = printer_drivers();
    const auto run = [&] {
        return papplMainloop(argc, argv, TG_VERSION, nullptr, int(drivers.size()), drivers.data(), nullptr, describe_printer, nullptr,
                             nullptr, make_system, nullptr, nullptr);
    };
    if (command == "options") {
        const int shown = run();
        if (shown == 0) show_label_options();
        return shown;
    }
    if (command == "printers") {
        if (const int listed = list_printers(argc, argv, own_socket); listed >= 0) return listed;
    }
    if (command == "jobs") {
        if (const int listed = list_jobs(argc, argv, own_socket); listed >= 0) return listed;
    }
    if (command == "delete") {
        if (const int deleted = delete_printer(argc, argv, own_socket); deleted >= 0) return deleted;
    }
    if (command == "add") {
        // The server takes a file device only when the file is there; a
        // missing one is made for it, and removed again if it is refused.
        const std::string made = make_missing_device_file(argc, argv);
        const int added_printer = run();
        if (added_printer != 0 && !made.empty()) ::unlink(made.c_str());
        return added_printer;
    }
    return run();
}
