/*
 * Decides who may administer and who may print on the PAPPL-based server, and keeps what the
 * server writes within bounds. access_rules_from turns the server's -o options into AccessRules.
 * enforce_access_rules then stores those rules and the system in file-scope state, which the
 * authorization callback, device_allowed, limit_printer_jobs and holds_all_jobs_it_may read later,
 * so it must run first. The callback sends checks that carry a group to the administrator path
 * (local or remote-admin, then a password or credentials) and the rest to the sender path
 * (document size and jobs per machine). Other functions keep file devices inside one folder,
 * delete spool files of finished or vanished jobs, give the command socket a folder that only this
 * account owns, and find a tgprint server run by another account.
 */
#include "tgprint/access.h"

#include "platform/user_folders.h"
#include "tgprint/option_words.h"
#include "tgprint/pappl_workarounds.h"
#include "tgprint/password.h"
#include "tgprint/request_gate.h"
#include "tgprint/sender.h"

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tg {

namespace {

// Set together by enforce_access_rules and read by the callbacks and checks below.
AccessRules rules;
pappl_system_t* the_system = nullptr;

// What PAPPL passes as the group when it asks whether a client may
// administer; a printer's own checks pass none.
constexpr const char* ADMINISTRATION = "none";

// An absent or empty value gives `otherwise`, and a value that whole_number accepts within
// low..high is returned. Anything else throws with the option name and the allowed range in the
// message, so max-jobs=0 with low 1 fails.
long count_option(int num, cups_option_t* options, const char* name, long low, long high, long otherwise) {
    const std::string text = option_value(num, options, name, "");
    if (text.empty()) return otherwise;
    if (const auto value = whole_number(text, low, high)) return *value;
    throw std::runtime_error("-o " + std::string(name) + "=" + text + ": a number from " + std::to_string(low) + " to " +
                             std::to_string(high) + " is needed");
}

// The output folder, as a real path; only the server's account may write
// in it, so nobody else can put a link there for a device to follow.
std::string checked_output_folder(const std::string& folder) {
    // An empty folder passes through unchecked and means file devices stay off, as device_allowed
    // tests for empty.
    if (folder.empty()) return folder;
    char real[PATH_MAX];
    struct stat st {};
    // realpath resolves links first, so the ownership check and the later inside() comparisons
    // work on the resolved folder; a missing path or a non-folder is refused.
    if (!::realpath(folder.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw std::runtime_error("output folder " + folder + ": no such folder");
    }
    // Refused unless the effective user owns the folder and neither group nor others may write in
    // it.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw std::runtime_error("output folder " + folder +
                                 ": other accounts can write in it; use a folder only this account can write to (chmod go-w)");
    }
    // The resolved path is what device_allowed compares resolved device folders against.
    return real;
}

// The password of an HTTP Basic "Authorization" header, if any.
std::string basic_password(http_t* http) {
    // Only the Basic scheme is read, case-insensitively; any other scheme or no header gives an
    // empty password.
    const char* header = httpGetField(http, HTTP_FIELD_AUTHORIZATION);
    if (!header || strncasecmp(header, "Basic ", 6) != 0) return {};
    header += 6;
    while (*header == ' ') ++header;
    char decoded[512];
    // The length starts one byte short of the buffer, so the terminator written after decoding
    // fits.
    int length = sizeof decoded - 1;
    if (!httpDecode64_2(decoded, &length, header)) return {};
    decoded[length] = '\0';
    // The user name before the first colon is dropped; without a colon the password is empty.
    const char* colon = std::strchr(decoded, ':');
    return colon ? colon + 1 : "";
}

}  // namespace

namespace {

}  // namespace

// Administration: the machine itself until a password is set, then the
// password; other machines only when the owner allows it, and with it.
http_status_t owner_status(http_t* http) {
    const bool local = httpAddrLocalhost(httpGetAddress(http)) != 0;
    // A client not on the loopback address is turned away at once unless remote-admin was set.
    if (!local && !rules.remote_admin) return HTTP_STATUS_FORBIDDEN;
    // With a PAM service the framework checks the account on each page and
    // operation of the owner's; here only that credentials came.
    if (!rules.auth_service.empty()) return httpGetField(http, HTTP_FIELD_AUTHORIZATION)[0] ? HTTP_STATUS_CONTINUE : HTTP_STATUS_UNAUTHORIZED;
    char hash[256] = "";
    papplSystemGetPassword(the_system, hash, sizeof hash);
    // An empty hash means no password has been set yet, and then only local clients get through.
    if (!hash[0]) return local ? HTTP_STATUS_CONTINUE : HTTP_STATUS_FORBIDDEN;
    // check_password also gets the peer address; any result but Right makes the client send
    // credentials again.
    if (check_password(the_system, peer_address(http), hash, basic_password(http)) != PasswordCheck::Right) return HTTP_STATUS_UNAUTHORIZED;
    return HTTP_STATUS_CONTINUE;
}

// A list of jobs shows a sender only their own.
void only_own_jobs(ipp_t* request) {
    // Any my-jobs the client sent is deleted first, so the value added next is the only one and
    // the listing is limited to the requester's jobs.
    if (ipp_attribute_t* mine = ippFindAttribute(request, "my-jobs", IPP_TAG_ZERO)) ippDeleteAttribute(request, mine);
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    // A request without a name gets "anonymous", so all nameless senders share one set of own
    // jobs.
    if (!ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME)) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "anonymous");
    }
}

namespace {

http_status_t administrator_status(pappl_client_t* client) {
    const http_status_t status = owner_status(papplClientGetHTTP(client));
    // On success the client is named "admin", and name_the_sender then keeps that name instead of
    // the one the request gives.
    if (status == HTTP_STATUS_CONTINUE) papplClientSetUsername(client, "admin");
    return status;
}

// A sender is who the request says it is, as with CUPS's default policy:
// so the sender of a job may cancel, hold and release it.
void name_the_sender(pappl_client_t* client, ipp_t* request) {
    // A name set already, such as "admin", is kept.
    if (papplClientGetUsername(client)) return;
    if (ipp_attribute_t* user = ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME)) {
        papplClientSetUsername(client, ippGetString(user, 0, nullptr));
    }
}

// The jobs waiting or printing that came from `address`: one machine,
// whatever names it gives, has no more places than the limit.
int waiting_jobs_from(pappl_printer_t* printer, const std::string& address) {
    struct Count {
        const std::string& address;
        int count = 0;
    } count{address};
    // Adds one for each active job whose SENDER_ADDRESS attribute equals the address; jobs without
    // that attribute are not counted.
    papplPrinterIterateActiveJobs(
        printer,
        [](pappl_job_t* job, void* data) {
            auto* c = static_cast<Count*>(data);
            ipp_attribute_t* from = papplJobGetAttribute(job, SENDER_ADDRESS);
            const char* origin = from ? ippGetString(from, 0, nullptr) : nullptr;
            c->count += origin && c->address == origin;
        },
        &count, 1, 0);
    return count.count;
}

// Printing is everyone's, within the limits.
http_status_t sender_status(pappl_client_t* client) {
    ipp_t* request = papplClientGetRequest(client);
    // Without an IPP request there is nothing to limit here.
    if (!request) return HTTP_STATUS_CONTINUE;
    name_the_sender(client, request);
    switch (papplClientGetOperation(client)) {
        case IPP_OP_PRINT_JOB:
        case IPP_OP_SEND_DOCUMENT:
        case IPP_OP_CREATE_JOB: {
            // A chunked upload declares no positive length and passes this test; the file size
            // limit set in enforce_access_rules still bounds what gets spooled.
            const off_t length = httpGetLength2(papplClientGetHTTP(client));
            if (length > 0 && std::size_t(length) > rules.max_document) {
                papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Refused a document of %lld bytes: the limit is %lu.", (long long)length,
                               static_cast<unsigned long>(rules.max_document));
                return HTTP_STATUS_REQUEST_TOO_LARGE;
            }
            pappl_printer_t* printer = papplClientGetPrinter(client);
            // Send-Document adds to a job that is already counted, so only new jobs face the
            // per-machine limit. With max_user_jobs 3 and three jobs already waiting from one
            // address, a fourth Create-Job is refused.
            if (papplClientGetOperation(client) != IPP_OP_SEND_DOCUMENT && printer &&
                waiting_jobs_from(printer, client_address(client)) >= rules.max_user_jobs) {
                papplLogClient(client, PAPPL_LOGLEVEL_ERROR, "Refused a job: %d jobs from this sender's machine wait already.", rules.max_user_jobs);
                return HTTP_STATUS_FORBIDDEN;
            }
            break;
        }
        default: break;
    }
    return HTTP_STATUS_CONTINUE;
}

http_status_t authorize(pappl_client_t* client, const char* group, gid_t, void*) {
    // PAPPL passes a group (ADMINISTRATION here) for administrative checks and none for a
    // printer's own.
    return group ? administrator_status(client) : sender_status(client);
}

// The path of a file: URI, without options; "" when it is none.
std::string file_path_of(const std::string& uri) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        // An unparsable URI that still starts with file: gives "?", which device_allowed refuses
        // because it does not start with '/'. Any other unparsable URI counts as no file.
        return uri.rfind("file:", 0) == 0 ? "?" : "";
    }
    if (std::strcmp(scheme, "file") != 0) return "";
    std::string path = resource;
    // Everything from the first '?' on is dropped, so file:/out/a.prn?x=1 gives /out/a.prn.
    return path.substr(0, path.find('?'));
}

bool inside(const std::string& path, const std::string& folder) {
    // A prefix only counts at a folder boundary: /out/labels is inside /out, but /outside is not.
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

AccessRules access_rules_from(int num, cups_option_t* options) {
    AccessRules r;
    // The folder is checked and resolved here, so a bad one stops startup with an exception, as a
    // bad number does.
    r.output_folder = checked_output_folder(option_value(num, options, "output-directory", ""));
    r.remote_admin = yes_no_word(option_value(num, options, "remote-admin", "no")).value_or(false);
    r.auth_service = option_value(num, options, "auth-service", "");
    r.admin_group = option_value(num, options, "admin-group", "");
    // Megabytes become bytes by a shift of 20: the default is 64 MB and the highest 4096 MB.
    r.max_document = std::size_t(count_option(num, options, "max-document-mb", 1, 4096, 64)) << 20;
    // The defaults for the job counts are AccessRules' own initial values.
    r.max_jobs = int(count_option(num, options, "max-jobs", 1, 100000, r.max_jobs));
    r.max_user_jobs = int(count_option(num, options, "max-user-jobs", 1, 100000, r.max_user_jobs));
    r.keep_jobs = int(count_option(num, options, "keep-jobs", 1, 100000, r.keep_jobs));
    return r;
}

// Sets the admin group the same way enforce_access_rules does, without registering the callback or
// the security page again.
void keep_access_settings(pappl_system_t* system) {
    if (rules.auth_service.empty()) {
        papplSystemSetAdminGroup(system, ADMINISTRATION);
    } else {
        papplSystemSetAdminGroup(system, rules.admin_group.empty() ? nullptr : rules.admin_group.c_str());
    }
    // No print group, so sender_status is the only gate for printing.
    papplSystemSetDefaultPrintGroup(system, nullptr);
}

void enforce_access_rules(pappl_system_t* system, const AccessRules& chosen) {
    rules = chosen;
    the_system = system;
    if (rules.auth_service.empty()) {
        papplSystemSetAdminGroup(system, ADMINISTRATION);
        // authorize takes over only without a PAM service; with one, the framework checks accounts
        // against the admin group.
        papplSystemSetAuthCallback(system, "Basic", authorize, nullptr);
        add_security_page(system);
    } else {
        papplSystemSetAdminGroup(system, rules.admin_group.empty() ? nullptr : rules.admin_group.c_str());
    }
    // No file the server writes, a spooled document above all, grows past
    // the limit, whatever the client says of its length.
    std::signal(SIGXFSZ, SIG_IGN);
    // The same byte limit caps every file the process writes. Because SIGXFSZ is ignored just
    // above, an oversized write fails instead of ending the server.
    const rlimit size{rules.max_document, rules.max_document};
    ::setrlimit(RLIMIT_FSIZE, &size);
}

bool device_allowed(const std::string& device_uri, std::string& why) {
    const std::string path = file_path_of(device_uri);
    // Only file: URIs are restricted; devices of other schemes pass.
    if (path.empty()) return true;
    if (rules.output_folder.empty()) {
        why = "file devices are off: start the server with -o output-directory=FOLDER to print into files there";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    char real[PATH_MAX];
    // The folder part, with its trailing slash, is resolved through links and must lie inside the
    // resolved output folder; relative paths are refused.
    if (path[0] != '/' || slash == std::string::npos || !::realpath(path.substr(0, slash + 1).c_str(), real) ||
        !inside(real, rules.output_folder)) {
        why = "file devices may only write inside " + rules.output_folder;
        return false;
    }
    // The last name is appended unresolved because the file may not exist yet; lstat then refuses
    // a link standing in its place.
    const std::string file = std::string(real) + path.substr(slash);
    struct stat st {};
    if (::lstat(file.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode)) return true;
        why = file + " is not a plain file (a link, a folder or a device)";
        return false;
    }
    // O_EXCL with O_NOFOLLOW creates the file only when nothing is there, so a link placed between
    // lstat and open is not followed. EEXIST from a file made in the meantime is accepted.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        why = file + ": " + std::strerror(errno);
        return false;
    }
    if (fd >= 0) ::close(fd);
    return true;
}

void limit_printer_jobs(pappl_printer_t* printer) {
    papplPrinterSetMaxActiveJobs(printer, rules.max_jobs);
    papplPrinterSetMaxCompletedJobs(printer, rules.keep_jobs);
    check_printer_layout(printer);
}

// True once the printer lists five times its active plus kept jobs, such as 600 with max_jobs 100
// and keep_jobs 20.
bool holds_all_jobs_it_may(pappl_printer_t* printer) { return papplPrinterGetNumberOfJobs(printer) >= 5 * (rules.max_jobs + rules.keep_jobs); }

void sweep_spool(pappl_system_t* system, const std::string& spool_folder) {
    DIR* folder = ::opendir(spool_folder.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        int printer_id = 0, job_id = 0, used = 0;
        // Only names of the form p<printer>j<job>- are considered, with %n marking where the rest
        // begins; other files are left alone.
        if (std::sscanf(entry->d_name, "p%5dj%9d-%n", &printer_id, &job_id, &used) != 2 || used == 0) continue;
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printer_id, nullptr);
        pappl_job_t* job = printer ? papplPrinterFindJob(printer, job_id) : nullptr;
        // A job's thumbnail stays as long as the job is listed.
        const bool thumbnail = std::string_view(entry->d_name + used).starts_with("thumb.");
        // A file stays while its job exists and is not canceled, aborted or completed, and a
        // thumbnail stays while its job exists at all; everything else is unlinked.
        if (job && (papplJobGetState(job) < IPP_JSTATE_CANCELED || thumbnail)) continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

std::string keep_commands_private() {
    const bool root = ::geteuid() == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is used only when it is absolute. Otherwise root gets /run/tgprint and any
    // other account a run folder under its state folder.
    const std::string folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/tgprint"
                               : root                       ? "/run/tgprint"
                                                            : user_folder("XDG_STATE_HOME", "/.local/state", "tgprint") + "/run";
    // The folders above it too: an account's first start has none of them.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    // mkdir's result is not checked: whether the folder is new or old, it is used only if lstat
    // shows a real directory owned by this account; otherwise an empty path is returned.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    ::chmod(folder.c_str(), 0700);
    // PAPPL puts the socket of an account's server in its temporary folder,
    // and root's in SNAP_COMMON when that is set.
    ::setenv(root ? "SNAP_COMMON" : "TMPDIR", folder.c_str(), 1);
    // Root's socket name is fixed, while an account's name carries its uid, as in
    // tgprint1000.sock.
    return folder + (root ? "/tgprint.sock" : "/tgprint" + std::to_string(::geteuid()) + ".sock");
}

std::string other_accounts_server() {
    DIR* processes = ::opendir("/proc");
    if (!processes) return {};
    std::string owner;
    while (const dirent* entry = ::readdir(processes)) {
        // Only entries that begin with a digit from 1 to 9, the process folders, are read.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::ifstream in(folder + "/cmdline", std::ios::binary);
        std::string program, command;
        // cmdline is NUL-separated: first the program path, then its first argument.
        std::getline(in, program, '\0');
        std::getline(in, command, '\0');
        const std::size_t slash = program.rfind('/');
        struct stat st {};
        // A match is a program named tgprint in any folder, run as "tgprint server", whose /proc
        // folder another account owns; the first one found wins.
        if (program.substr(slash == std::string::npos ? 0 : slash + 1) != "tgprint" || command != "server" ||
            ::stat(folder.c_str(), &st) != 0 || st.st_uid == ::geteuid()) {
            continue;
        }
        const passwd* account = ::getpwuid(st.st_uid);
        // Falls back to the numeric uid when the uid has no account name.
        owner = account ? account->pw_name : std::to_string(st.st_uid);
        break;
    }
    ::closedir(processes);
    return owner;
}

}  // namespace tg
