#include "tgprint/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "tgprint/access.h"
#include "tgprint/document_format.h"
#include "tgprint/label_jobs.h"
#include "tgprint/label_settings.h"

namespace tg {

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
    std::printf("\nLabel options (default: the printer's setting, on its web page):\n%s", label_settings_help().c_str());
}

// `tgprint drivers` lists the drivers without starting or touching a server.
int list_drivers(const std::vector<pappl_pr_driver_t>& drivers) {
    for (const auto& d : drivers) std::printf("%s \"%s\" \"\"\n", d.name, d.description);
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

namespace {

// An ipps: server is spoken to over TLS from the start, as another machine
// must speak to a tgprint server.
http_encryption_t encryption_of(const std::string& scheme) { return scheme == "ipps" || scheme == "https" ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED; }

// The value of option `flag` (-u, -d) on the command line; "" without it.
std::string option_of(int argc, char** argv, const char* flag) {
    std::string value;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0) value = argv[i + 1];
    }
    return value;
}

// The server a command asks: the one named with -u, else this account's
// own. Null, with `left` -1, when the command is left to PAPPL (no server
// running); null with `left` 1 when the server cannot be reached.
http_t* connect_to_server(int argc, char** argv, const std::string& own_socket, int& left) {
    const std::string uri = option_of(argc, argv, "-u");
    left = -1;
    if (uri.empty() && ::access(own_socket.c_str(), F_OK) != 0) return nullptr;
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (!uri.empty() && httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return nullptr;
    }
    http_t* http = uri.empty() ? httpConnect2(own_socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr)
                               : httpConnect2(host, port, nullptr, AF_UNSPEC, encryption_of(scheme), 1, 30000, nullptr);
    if (!http) {
        std::cerr << "tgprint: the server cannot be reached: " << cupsLastErrorString() << '\n';
        left = 1;
    }
    return http;
}

// The same for a command about printer `printer` (-d), which is left to
// PAPPL without one.
http_t* connect_for_printer(int argc, char** argv, const std::string& own_socket, std::string& printer, int& left) {
    printer = option_of(argc, argv, "-d");
    left = -1;
    return printer.empty() ? nullptr : connect_to_server(argc, argv, own_socket, left);
}

// The printer's printer-id as the system lists it among its configured
// printers (a printer's own attributes say 0 until the server restarts, in
// libpappl 1.3); 0 when there is no such printer.
int printer_id_of(http_t* http, const std::string& printer) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "system-configured-printers");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    ipp_attribute_t* printers = ippFindAttribute(response, "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
    int found = 0;
    for (int i = 0; i < ippGetCount(printers) && !found; ++i) {
        ipp_t* one = ippGetCollection(printers, i);
        const char* name = ippGetString(ippFindAttribute(one, "printer-name", IPP_TAG_ZERO), 0, nullptr);
        if (name && name == printer) found = ippGetInteger(ippFindAttribute(one, "printer-id", IPP_TAG_INTEGER), 0);
    }
    ippDelete(response);
    return found;
}

}  // namespace

int delete_printer(int argc, char** argv, const std::string& own_socket) {
    std::string printer;
    int left = -1;
    http_t* http = connect_for_printer(argc, argv, own_socket, printer, left);
    if (!http) return left;
    const int id = printer_id_of(http, printer);
    if (id == 0) {
        std::cerr << "tgprint: " << printer << ": no such printer\n";
        httpClose(http);
        return 1;
    }
    ipp_t* request = ippNewRequest(IPP_OP_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(http, request, "/ipp/system"));
    httpClose(http);
    if (cupsLastError() != IPP_STATUS_OK) {
        std::cerr << "tgprint: unable to delete " << printer << ": " << cupsLastErrorString() << '\n';
        return 1;
    }
    return 0;
}

// `tgprint printers`: each printer's name, and for a stopped one, why
// ("labels: offline: cannot reach …"). -1 when it is left to PAPPL.
int list_printers(int argc, char** argv, const std::string& own_socket) {
    int left = -1;
    http_t* http = connect_to_server(argc, argv, own_socket, left);
    if (!http) return left;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    const char* wanted[] = {"printer-name", "printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    httpClose(http);
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        std::cerr << "tgprint: " << cupsLastErrorString() << '\n';
        ippDelete(response);
        return 1;
    }
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
        std::string name, message;
        int state = IPP_PSTATE_IDLE;
        for (; attr && ippGetGroupTag(attr) == IPP_TAG_PRINTER; attr = ippNextAttribute(response)) {
            const std::string field = ippGetName(attr) ? ippGetName(attr) : "";
            if (field == "printer-name") name = ippGetString(attr, 0, nullptr);
            else if (field == "printer-state") state = ippGetInteger(attr, 0);
            else if (field == "printer-state-message") message = ippGetString(attr, 0, nullptr);
        }
        std::printf("%s%s%s\n", name.c_str(), state == IPP_PSTATE_STOPPED && !message.empty() ? ": " : "",
                    state == IPP_PSTATE_STOPPED ? message.c_str() : "");
        if (!attr) break;
    }
    ippDelete(response);
    return 0;
}

// `tgprint jobs -d PRINTER`: PAPPL's list, and for a job that ended without
// printing, why. -1 when it is left to PAPPL (no printer named, no server).
int list_jobs(int argc, char** argv, const std::string& own_socket) {
    std::string printer;
    int left = -1;
    http_t* http = connect_for_printer(argc, argv, own_socket, printer, left);
    if (!http) return left;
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

}  // namespace tg
