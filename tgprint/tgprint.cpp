// tgprint: offers label printers to every machine on the network as IPP
// Everywhere printers, one driver per printer dialect, on PAPPL's main
// loop: address lists and pictures print as the drivers print them.
#include <pappl/pappl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tgprint/access.h"
#include "tgprint/document_format.h"
#include "tgprint/label_jobs.h"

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

// Raster documents (PWG raster, JPEG) are not printed: a label printer of
// these dialects prints lists, pictures made icons, and its own streams.
bool no_raster(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    papplJobSetMessage(job, "Raster documents are not printed on label printers; send an address list, a picture or a label stream");
    return false;
}
bool no_raster_page(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) { return false; }
bool no_raster_line(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char*) { return false; }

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
    if (std::string why; device_uri && !device_allowed(device_uri, why)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "Refused the device %s: %s", device_uri, why.c_str());
        return false;
    }
    data->printfile_cb = print_raw_job;
    data->rstartjob_cb = no_raster;
    data->rendjob_cb = no_raster;
    data->rstartpage_cb = no_raster_page;
    data->rendpage_cb = no_raster_page;
    data->rwriteline_cb = no_raster_line;
    data->format = NATIVE_FORMAT;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "Tagwell %s", driver_name);
    data->ppm = 10;
    data->kind = PAPPL_KIND_LABEL;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->identify_cb = identify_printer;
    data->identify_supported = data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_BLACK_1;
    // The dialect's own resolution and the label stock its driver feeds.
    data->num_resolution = 1;
    data->x_resolution[0] = data->x_default = driver->label.graphics_x_dpi;
    data->y_resolution[0] = data->y_default = driver->label.graphics_y_dpi;
    data->sides_supported = data->sides_default = PAPPL_SIDES_ONE_SIDED;
    static std::vector<std::string> media_names(all_drivers().size());
    std::string& media = media_names[std::size_t(driver - all_drivers().data())];
    media = label_media_name(driver->label);
    data->num_media = 1;
    data->media[0] = media.c_str();
    data->num_source = 1;
    data->source[0] = "main";
    std::strncpy(data->media_ready[0].size_name, data->media[0], sizeof data->media_ready[0].size_name - 1);
    std::strncpy(data->media_ready[0].source, data->source[0], sizeof data->media_ready[0].source - 1);
    data->num_type = 1;
    data->type[0] = "labels";
    std::strncpy(data->media_ready[0].type, data->type[0], sizeof data->media_ready[0].type - 1);
    data->media_ready[0].size_width = int(std::lround(driver->label.width_inches * 2540));
    data->media_ready[0].size_length = int(std::lround(driver->label.pitch_inches * 2540));
    data->media_default = data->media_ready[0];
    add_label_settings(*driver, data, attrs);
    return true;
}

pappl_system_t* make_system(int num_options, cups_option_t* options, void*) {
    return create_label_system(num_options, options, NATIVE_FORMAT, printer_drivers(), describe_printer);
}

}  // namespace

// A command that would start a server of this account's own when another
// account's server runs already: that server is the one to ask.
bool another_account_serves(int argc, char** argv, const std::string& own_socket) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command.empty() || command == "server" || command[0] == '-' || (!own_socket.empty() && ::access(own_socket.c_str(), F_OK) == 0)) {
        return false;
    }
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0 || std::strncmp(argv[i], "--uri", 5) == 0) return false;  // a server named by address
    }
    const std::string owner = other_accounts_server();
    if (owner.empty()) return false;
    std::cerr << "tgprint belongs to " << owner << "; ask its owner\n";
    return true;
}

// The label settings, after PAPPL's own options: each job may set them, and
// the printer's settings page holds their defaults.
void show_label_options() {
    std::puts("\nLabel options (default: the printer's setting, on its web page):\n"
              "  -o tagwell-font=0 to 255 (" TAGWELL_FONT_MEANINGS ")\n"
              "  -o tagwell-copies=1 to 32767 (copies of each label)\n"
              "  -o tagwell-across=1 or 2 (pclraster and pclraster2: labels side by side)\n"
              "  -o tagwell-header=yes or no (the first row of a list names its columns; also true/false, on/off, 1/0)\n"
              "  -o tagwell-icon=none or the name of a picture in the icon folder (an icon on every label)");
}

// `tgprint drivers` lists the drivers without starting or touching a server.
int list_drivers() {
    for (const auto& d : printer_drivers()) std::printf("%s \"%s\" \"\"\n", d.name, d.description);
    return 0;
}

// Network discovery needs the Avahi daemon; without it `tgprint devices`
// lists what it finds without the network, and says so.
void say_whether_discovery_works() {
    if (::access("/run/avahi-daemon/socket", F_OK) != 0) {
        std::cerr << "tgprint: network discovery is off (the Avahi daemon is not running); USB printers are listed, and a network "
                     "printer is added by its address (socket://HOST:9100)\n";
    }
}

// The file a `tgprint add -v file://PATH` names, made empty when it is
// missing and its folder is there; "" when nothing was made.
std::string make_missing_device_file(int argc, char** argv) {
    for (int i = 2; i + 1 < argc; ++i) {
        const std::string uri = argv[i + 1];
        if (std::strcmp(argv[i], "-v") != 0 || uri.rfind("file://", 0) != 0) continue;
        const std::string path = uri.substr(7, uri.find('?') == std::string::npos ? std::string::npos : uri.find('?') - 7);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        ::close(fd);
        return path;
    }
    return {};
}

// `tgprint jobs -d PRINTER`: PAPPL's list, and for a job that ended without
// printing, why. -1 when it is left to PAPPL (no printer named, no server).
int list_jobs(int argc, char** argv, const std::string& own_socket) {
    std::string uri, printer;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-u") == 0) uri = argv[i + 1];
        if (std::strcmp(argv[i], "-d") == 0) printer = argv[i + 1];
    }
    if (printer.empty() || (uri.empty() && ::access(own_socket.c_str(), F_OK) != 0)) return -1;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (!uri.empty() && httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return -1;
    }
    http_t* http = uri.empty() ? httpConnect2(own_socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr)
                               : httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (!http) {
        std::cerr << "tgprint: the server cannot be reached: " << cupsLastErrorString() << '\n';
        return 1;
    }
    const std::string path = "/ipp/print/" + printer;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, ("ipp://localhost" + path).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const char* wanted[] = {"job-id", "job-name", "job-originating-user-name", "job-state", "job-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, path.c_str());
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        std::cerr << "tgprint: " << printer << ": " << cupsLastErrorString() << '\n';
        ippDelete(response);
        httpClose(http);
        return 1;
    }
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        if (ippGetGroupTag(attr) != IPP_TAG_JOB) continue;
        int id = 0, state = IPP_JSTATE_PENDING;
        std::string name = "(none)", owner = "(unknown)", message;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB; attr = ippNextAttribute(response)) {
            const std::string field = ippGetName(attr) ? ippGetName(attr) : "";
            if (field == "job-id") id = ippGetInteger(attr, 0);
            else if (field == "job-state") state = ippGetInteger(attr, 0);
            else if (field == "job-name") name = ippGetString(attr, 0, nullptr);
            else if (field == "job-originating-user-name") owner = ippGetString(attr, 0, nullptr);
            else if (field == "job-state-message") message = ippGetString(attr, 0, nullptr);
        }
        std::printf("%d %-12s %-16s %s", id, ippEnumString("job-state", state), owner.c_str(), name.c_str());
        if ((state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_STOPPED) && !message.empty()) {
            std::printf(": %s", message.c_str());
        }
        std::printf("\n");
        if (!attr) break;
    }
    ippDelete(response);
    httpClose(http);
    return 0;
}

// `tgprint submit FILE` without a document format: the format of the file's
// content, so that a list prints as a list and a picture as a picture.
std::vector<char*> with_document_format(int argc, char** argv, std::vector<std::string>& keep) {
    std::vector<char*> args(argv, argv + argc);
    bool given = false;
    const char* file = nullptr;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" && i + 1 < argc && std::string(argv[i + 1]).rfind("document-format=", 0) == 0) given = true;
        if ((a == "-o" || a == "-u" || a == "-d") && i + 1 < argc) ++i;
        else if (a[0] != '-') file = argv[i];
    }
    if (given || !file) return args;
    if (const char* format = document_format_of_file(file)) {
        keep = {"-o", std::string("document-format=") + format};
        args.insert(args.begin() + 2, {keep[0].data(), keep[1].data()});
    }
    return args;
}

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "drivers") return list_drivers();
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
    if (command == "jobs") {
        if (const int listed = list_jobs(argc, argv, own_socket); listed >= 0) return listed;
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
