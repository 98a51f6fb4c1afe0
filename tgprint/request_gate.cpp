// libpappl 1.3 reads each request with libcups's public httpReadRequest,
// httpUpdate and ippRead, and then serves it however its own tables say:
// some operations and page actions it lets through without asking anyone.
// So that tgprint decides every request itself, those three functions are
// defined here: libpappl calls them through its procedure linkage table,
// which finds the program's definition first; each calls libcups's own and
// then judges what was read. A request refused at the HTTP level gets its
// answer written here and the connection closed; an IPP request refused is
// turned into an operation of tgprint's own that the operation callback
// answers, so that the framework reads and discards the document as usual.
// The server refuses to start when the definitions are not the ones found.
#include "tgprint/request_gate.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "tgprint/access.h"
#include "tgprint/file_device.h"
#include "tgprint/pappl_workarounds.h"
#include "tgprint/request_table.h"
#include "tgprint/sender.h"
#include "tgprint/submission_check.h"
#include "tgprint/text_at_door.h"

namespace tg {

namespace {

pappl_system_t* guarded = nullptr;
std::vector<std::string> host_names;

// An operation code no IPP client uses: a refused request becomes it.
constexpr ipp_op_t REFUSED = ipp_op_t(0x7FFE);

// The request this client thread is reading: each client of PAPPL has a thread.
struct Reading {
    http_t* http = nullptr;
    bool post = false;
    std::string path;
};
thread_local Reading reading;

struct Refusal {
    ipp_status_t status = IPP_STATUS_OK;
    http_status_t http = HTTP_STATUS_CONTINUE;
    std::string message;
};
thread_local Refusal refusal;

// The framework's locks: most of its code takes the system's and then a
// printer's, but an upload cut short takes a printer's and then the
// system's, and the two wait for each other for ever. So every request
// (but an upload's reading of its document) and every pass of the server's
// own housekeeping holds this gate shared while it runs, and an upload
// whose document was cut short holds it alone from the moment its read
// fails until its answer is written, which is when the framework is done
// with those locks.
std::shared_mutex framework_order;
// Whether this thread holds the gate shared by in_framework_order's callers.
thread_local int order_held = 0;
thread_local std::shared_lock<std::shared_mutex> request_hold;
thread_local std::unique_lock<std::shared_mutex> abort_hold;
thread_local http_t* document_from = nullptr;
// Whether the answer this thread is making is to a request that brought a
// document, which is then judged before the answer goes.
thread_local bool answering_document = false;

bool carries_document(ipp_op_t op) { return op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT; }


using ReadRequest = http_state_t (*)(http_t*, char*, size_t);
using Update = http_status_t (*)(http_t*);
using ReadIpp = ipp_state_t (*)(http_t*, ipp_t*);
using WriteResponse = int (*)(http_t*, http_status_t);
using Read = ssize_t (*)(http_t*, char*, size_t);
using CleanJobs = void (*)(pappl_system_t*);
using Length = size_t (*)(ipp_t*);

// ---- the host a request names

// An address without the zone of a link-local IPv6 address ("%eth0", in a
// Host written "%25eth0").
std::string without_zone(std::string address) { return address.substr(0, address.find('%')); }

std::string host_of(std::string_view host) {
    if (host.starts_with('[')) return without_zone(std::string(host.substr(1, host.find(']') - 1)));
    const std::size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(':') == colon) host = host.substr(0, colon);
    std::string lower(host);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.ends_with('.')) lower.pop_back();
    return lower;
}

// The address this connection came in on, as text.
std::string local_address(http_t* http) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(httpGetFd(http), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[256] = "";
    httpAddrString(reinterpret_cast<http_addr_t*>(&address), text, sizeof text);
    std::string s = text;
    if (s.starts_with("[v1.")) s = s.substr(4, s.size() - 5);  // libcups writes some IPv6 forms so
    if (s.starts_with('[')) s = s.substr(1, s.size() - 2);
    if (s.starts_with("::ffff:")) s = s.substr(7);
    return without_zone(s);
}

// A request names the server by one of its names or by the address it came
// in on; another name is a page of another site served under a name that
// points here (DNS rebinding).
bool names_this_server(http_t* http) {
    const char* field = httpGetField(http, HTTP_FIELD_HOST);
    if (!field || !*field) return httpGetVersion(http) < HTTP_VERSION_1_1;
    const std::string host = host_of(field);
    if (host == "localhost" || host == local_address(http)) return true;
    char name[256] = "";
    papplSystemGetHostName(guarded, name, sizeof name);
    std::vector<std::string> names = host_names;
    names.push_back(host_of(name));
    if (::gethostname(name, sizeof name) == 0) {
        const std::string own = host_of(name), first = own.substr(0, own.find('.'));
        for (const std::string& n : {own, first, first + ".local"}) names.push_back(n);
    }
    return std::find(names.begin(), names.end(), host) != names.end();
}

// ---- forms sent from elsewhere

// The "scheme://host:port" a browser names in Origin or Referer.
std::string origin_host(std::string_view url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    url.remove_prefix(scheme + 3);
    return std::string(url.substr(0, url.find('/')));
}

// A form a browser sends carries the page's origin; one sent by another
// site's page is refused even before its token is looked at.
bool sent_from_own_page(http_t* http) {
    const char* host = httpGetField(http, HTTP_FIELD_HOST);
    const char* origin = httpGetField(http, HTTP_FIELD_ORIGIN);
    const char* referer = httpGetField(http, HTTP_FIELD_REFERER);
    const char* from = origin && *origin ? origin : referer && *referer ? referer : nullptr;
    if (!from) return true;  // not a browser: the form's token still decides
    return host && origin_host(from) == host;
}

// ---- answers written here

void answer(http_t* http, http_status_t status, const std::string& text, const std::string& location = "") {
    papplLog(guarded, PAPPL_LOGLEVEL_INFO, "Refused %s %s from %s (Host \"%s\"): %s", reading.post ? "POST" : "GET", reading.path.c_str(),
             peer_address(http).c_str(), httpGetField(http, HTTP_FIELD_HOST), text.c_str());
    if (reading.post && httpGetExpect(http) != HTTP_STATUS_CONTINUE) {
        // Read what was sent (up to a bound), so that closing the connection
        // does not reset it before the client reads the answer. (A client
        // that waits to be told to go on sends nothing.)
        char discard[8192];
        for (int i = 0; i < 128 && httpRead2(http, discard, sizeof discard) > 0; ++i) {
        }
    }
    const std::string body = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>" + std::string(httpStatus(status)) +
                             "</title></head><body><main><h1>" + std::string(httpStatus(status)) + "</h1><p>" + text +
                             "</p></main></body></html>\n";
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "text/html; charset=utf-8");
    httpSetField(http, HTTP_FIELD_CONNECTION, "close");
    if (status == HTTP_STATUS_UNAUTHORIZED) httpSetField(http, HTTP_FIELD_WWW_AUTHENTICATE, "Basic realm=\"tgprint\"");
    if (!location.empty()) httpSetField(http, HTTP_FIELD_LOCATION, location.c_str());
    httpSetLength(http, body.size());
    if (httpWriteResponse(http, status) == 0) {
        httpWrite2(http, body.data(), body.size());
        httpFlushWrite(http);
    }
    // The framework answers a request whose headers failed with a 400 of its
    // own and closes the connection: this answer is the only one that arrives.
    ::shutdown(httpGetFd(http), SHUT_WR);
}

// ---- web requests

bool is_ipp(http_t* http) {
    const char* type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
    return reading.post && type && std::strcmp(type, "application/ipp") == 0;
}

// Whether the first component of `path` names one of the server's printers.
bool is_printer(const std::string& path) {
    const std::string name = path.substr(1, path.find('/', 1) - 1);
    return papplSystemFindPrinter(guarded, ("/ipp/print/" + name).c_str(), 0, nullptr) != nullptr;
}

// Whether the web request may go on; when not, its answer is written.
bool judge_web_request(http_t* http) {
    if (!names_this_server(http)) {
        answer(http, HTTP_STATUS_BAD_REQUEST, "This server does not answer to the name " + html_escaped(httpGetField(http, HTTP_FIELD_HOST)) + ".");
        return false;
    }
    if (is_ipp(http) || httpGetState(http) == HTTP_STATE_OPTIONS) return true;  // operations are judged when read
    const Who who = page_rule(reading.path, reading.post);
    if (who == Who::Nobody) {
        answer(http, reading.post ? HTTP_STATUS_METHOD_NOT_ALLOWED : HTTP_STATUS_NOT_FOUND, "There is no such page here.");
        return false;
    }
    if (reading.post && !sent_from_own_page(http)) {
        answer(http, HTTP_STATUS_FORBIDDEN, "This form was sent from another site's page.");
        return false;
    }
    if (who != Who::Owner) return true;
    const http_status_t owner = owner_status(http);
    if (owner == HTTP_STATUS_CONTINUE) return true;
    // A printer's own page lists every job and has the owner's buttons;
    // others are shown the page they print from.
    if (!reading.post && is_printer_home(reading.path) && is_printer(reading.path)) {
        const std::string home = reading.path.ends_with('/') ? reading.path : reading.path + "/";
        answer(http, HTTP_STATUS_SEE_OTHER, "See the Print labels page.", home + "print");
        return false;
    }
    answer(http, owner, owner == HTTP_STATUS_UNAUTHORIZED ? "This page needs the owner's password." : "This page is the owner's, on the server's own machine.");
    return false;
}

// ---- IPP requests

// The printer a request names, and the job (0 for none) where it names one.
pappl_printer_t* printer_of(ipp_t* request, int& job_id) {
    ipp_attribute_t* uri = ippFindAttribute(request, "job-uri", IPP_TAG_URI);
    if (!uri) uri = ippFindAttribute(request, "printer-uri", IPP_TAG_URI);
    if (!uri) return nullptr;
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, ippGetString(uri, 0, nullptr), scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        return nullptr;
    }
    job_id = ippGetInteger(ippFindAttribute(request, "job-id", IPP_TAG_INTEGER), 0);
    if (std::strcmp(ippGetName(uri), "job-uri") == 0) {
        char* slash = std::strrchr(resource, '/');
        if (!slash) return nullptr;
        job_id = std::atoi(slash + 1);
        *slash = '\0';
    }
    return papplSystemFindPrinter(guarded, resource, 0, nullptr);
}

pappl_job_t* job_of(ipp_t* request) {
    int id = 0;
    pappl_printer_t* printer = printer_of(request, id);
    return printer && id > 0 ? papplPrinterFindJob(printer, id) : nullptr;
}

bool makes_job_where_no_room(ipp_t* request) {
    const ipp_op_t op = ippGetOperation(request);
    if (op != IPP_OP_PRINT_JOB && op != IPP_OP_CREATE_JOB) return false;
    int unused = 0;
    pappl_printer_t* printer = printer_of(request, unused);
    return printer && holds_all_jobs_it_may(printer);
}

std::string claimed_name(ipp_t* request) {
    const char* name = ippGetString(ippFindAttribute(request, "requesting-user-name", IPP_TAG_NAME), 0, nullptr);
    return name && *name ? name : "anonymous";
}

// A job is its sender's: the name that sent it, from the address it came from.
bool sent_by(pappl_job_t* job, ipp_t* request, http_t* http) {
    const char* owner = papplJobGetUsername(job);
    if (!owner || claimed_name(request) != owner) return false;
    ipp_attribute_t* from = papplJobGetAttribute(job, SENDER_ADDRESS);
    const char* address = from ? ippGetString(from, 0, nullptr) : nullptr;
    return !address || peer_address(http) == address;
}

void refuse(ipp_t* request, ipp_status_t status, http_status_t http_status, std::string message) {
    refusal = {status, http_status, std::move(message)};
    ippSetOperation(request, REFUSED);
}

// A sender's job carries the address it came from; a client cannot name it.
void mark_sender_address(ipp_t* request, http_t* http) {
    while (ipp_attribute_t* claimed = ippFindAttribute(request, SENDER_ADDRESS, IPP_TAG_ZERO)) ippDeleteAttribute(request, claimed);
    const ipp_op_t op = ippGetOperation(request);
    if (op == IPP_OP_PRINT_JOB || op == IPP_OP_CREATE_JOB) {
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, SENDER_ADDRESS, nullptr, peer_address(http).c_str());
    }
}

// An answer's status and its message, which goes with the operation's
// attributes, before the job's.
void refuse_in_answer(ipp_t* answer, ipp_status_t status, const std::string& message) {
    ipp_t* job_part = ippNew();
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
        if (ippGetGroupTag(a) == IPP_TAG_JOB) ippCopyAttribute(job_part, a, 0);
    }
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a;) {
        if (ippGetGroupTag(a) != IPP_TAG_JOB) {
            a = ippNextAttribute(answer);
            continue;
        }
        ippDeleteAttribute(answer, a);
        a = ippFirstAttribute(answer);
    }
    while (ipp_attribute_t* old = ippFindAttribute(answer, "status-message", IPP_TAG_ZERO)) ippDeleteAttribute(answer, old);
    ippSetStatusCode(answer, status);
    ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, message.c_str());
    for (ipp_attribute_t* a = ippFirstAttribute(job_part); a; a = ippNextAttribute(job_part)) ippCopyAttribute(answer, a, 0);
    ippDelete(job_part);
}

// A new printer's device is judged before the framework sees it: the
// framework would refuse it as a driver that "cannot be used with this
// printer", or an "unsupported" value, leaving the reason to the log.
void judge_new_printer_device(ipp_t* request) {
    ipp_attribute_t* named = ippFindAttribute(request, "smi55357-device-uri", IPP_TAG_URI);
    const char* uri = named ? ippGetString(named, 0, nullptr) : nullptr;
    if (ippGetOperation(request) != IPP_OP_CREATE_PRINTER || !uri) return;
    std::string why;
    if (!papplDeviceIsSupported(uri)) why = "tgprint has no device of its kind (file, socket, usb, dnssd or snmp)";
    else if (file_device_allowed(uri, why) && device_allowed(uri, why)) return;
    refuse(request, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, HTTP_STATUS_OK, std::string("The device ") + uri + " is refused: " + why + ".");
}

void judge_operation(http_t* http, ipp_t* request) {
    clean_request_texts(request);
    mark_sender_address(request, http);
    const ipp_op_t op = ippGetOperation(request);
    if (makes_job_where_no_room(request)) {
        refuse(request, IPP_STATUS_ERROR_BUSY, HTTP_STATUS_OK, "The printer holds as many jobs as it may; try again in a minute.");
        return;
    }
    const Who who = operation_rule(op);
    if (who == Who::Anyone) {
        if (op == IPP_OP_GET_JOBS && owner_status(http) != HTTP_STATUS_CONTINUE) only_own_jobs(request);
        return;
    }
    if (who == Who::Nobody) {
        refuse(request, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED, HTTP_STATUS_OK, std::string(ippOpString(op)) + " is not offered by this server.");
        return;
    }
    if (who == Who::Sender) {
        pappl_job_t* job = job_of(request);
        if (!job || sent_by(job, request, http)) return;  // a missing job is the framework's to report
    }
    const http_status_t owner = owner_status(http);
    if (owner == HTTP_STATUS_CONTINUE) return judge_new_printer_device(request);
    if (owner == HTTP_STATUS_UNAUTHORIZED) {
        refuse(request, IPP_STATUS_ERROR_NOT_AUTHORIZED, HTTP_STATUS_UNAUTHORIZED, "");
        return;
    }
    refuse(request, IPP_STATUS_ERROR_FORBIDDEN, HTTP_STATUS_OK,
           std::string(ippOpString(op)) + (who == Who::Sender ? " is for the job's sender or the server's owner." : " is for the server's owner."));
}

// A PWG raster document of a type the printers do not take is refused
// before it is read: the framework hands a 1-bit page's lines on as 8-bit
// ones. Its first page's header is looked at where it waits to be read,
// holding no lock while a slow sender keeps it waiting; a document that
// comes in smaller pieces is left to its job.
void judge_raster_type(http_t* http, ipp_t* request) {
    const ipp_op_t op = ippGetOperation(request);
    ipp_attribute_t* named = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
    const std::string_view format = named ? ippGetString(named, 0, nullptr) : "";
    if ((op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) ||
        !(format.empty() || format == "image/pwg-raster" || format == "application/octet-stream")) {
        return;
    }
    unsigned char head[4 + 1796];
    if (httpPeek(http, reinterpret_cast<char*>(head), sizeof head) < ssize_t(sizeof head) || std::memcmp(head, "RaS2", 4) != 0) return;
    const auto number = [&head](std::size_t at) { return unsigned(head[4 + at]) << 24 | unsigned(head[5 + at]) << 16 | unsigned(head[6 + at]) << 8 | head[7 + at]; };
    const unsigned bits = number(384), space = number(400);
    if (bits == 8 && (space == CUPS_CSPACE_SW || space == CUPS_CSPACE_K)) return;
    refuse(request, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, HTTP_STATUS_OK,
           "A PWG raster page of " + std::to_string(bits) + " bits a colour in colour space " + std::to_string(space) +
               " is not printed: the printer takes 8-bit grey (sgray_8) and black (black_8) pages.");
}

bool answer_refused(pappl_client_t* client, void*) {
    if (papplClientGetOperation(client) != REFUSED) return false;
    if (refusal.http != HTTP_STATUS_OK) {
        papplClientRespond(client, refusal.http, nullptr, nullptr, 0, 0);
    } else {
        papplClientRespondIPP(client, refusal.status, "%s", refusal.message.c_str());
    }
    papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Refused: %s", refusal.message.empty() ? "the owner's password is needed" : refusal.message.c_str());
    return true;
}

}  // namespace

}  // namespace tg

extern "C" {

http_state_t httpReadRequest(http_t* http, char* uri, size_t length) {
    static const auto next = tg::next_definition<tg::ReadRequest>("httpReadRequest");
    if (tg::request_hold.owns_lock()) tg::request_hold.unlock();
    if (tg::abort_hold.owns_lock()) tg::abort_hold.unlock();
    tg::document_from = nullptr;
    tg::answering_document = false;
    const http_state_t state = next(http, uri, length);
    if (tg::guarded && state > HTTP_STATE_WAITING) {
        std::string_view path(uri);
        if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos && scheme < 8) {
            path.remove_prefix(scheme + 3);
            const std::size_t slash = path.find('/');
            path = slash == std::string_view::npos ? "/" : path.substr(slash);
        }
        tg::reading = {http, state == HTTP_STATE_POST || state == HTTP_STATE_PUT, std::string(path.substr(0, path.find('?')))};
    }
    return state;
}

http_status_t httpUpdate(http_t* http) {
    static const auto next = tg::next_definition<tg::Update>("httpUpdate");
    const http_status_t status = next(http);
    if (status != HTTP_STATUS_OK || !tg::guarded || tg::reading.http != http) return status;
    const bool allowed = tg::judge_web_request(http);
    tg::reading.http = allowed ? http : nullptr;
    if (allowed) tg::request_hold = std::shared_lock(tg::framework_order);
    return allowed ? status : HTTP_STATUS_ERROR;
}

ipp_state_t ippRead(http_t* http, ipp_t* ipp) {
    static const auto next = tg::next_definition<tg::ReadIpp>("ippRead");
    const ipp_state_t state = next(http, ipp);
    if (state == IPP_STATE_DATA && tg::guarded && http && tg::reading.http == http) {
        tg::reading.http = nullptr;
        tg::judge_operation(http, ipp);
        tg::answering_document = tg::carries_document(ippGetOperation(ipp));
        if (tg::answering_document) {
            // Reading the document may take long, and holds none of the framework's locks.
            if (tg::request_hold.owns_lock()) tg::request_hold.unlock();
            tg::document_from = http;
            tg::judge_raster_type(http, ipp);
        }
    }
    return state;
}

ssize_t httpRead2(http_t* http, char* buffer, size_t length) {
    static const auto next = tg::next_definition<tg::Read>("httpRead2");
    const ssize_t bytes = next(http, buffer, length);
    if (bytes < 0 && http == tg::document_from && !tg::abort_hold.owns_lock()) {
        tg::document_from = nullptr;
        tg::abort_hold = std::unique_lock(tg::framework_order);
    }
    return bytes;
}

int httpWriteResponse(http_t* http, http_status_t status) {
    static const auto next = tg::next_definition<tg::WriteResponse>("httpWriteResponse");
    if (tg::abort_hold.owns_lock() && status != HTTP_STATUS_CONTINUE) tg::abort_hold.unlock();
    return next(http, status);
}

// The framework measures its answer just before it sends it, after it took
// the document: a job whose document cannot print is answered
// client-error-document-format-error with the reason, which the sender's
// client shows, while the job ends aborted with it.
size_t ippLength(ipp_t* ipp) {
    static const auto next = tg::next_definition<tg::Length>("ippLength");
    if (tg::answering_document && ippGetStatusCode(ipp) == IPP_STATUS_OK && ippFindAttribute(ipp, "job-uri", IPP_TAG_URI)) {
        tg::answering_document = false;
        if (pappl_job_t* job = tg::job_of(ipp)) {
            if (const auto why = tg::why_document_cannot_print(job)) tg::refuse_in_answer(ipp, IPP_STATUS_ERROR_DOCUMENT_FORMAT_ERROR, *why);
        }
    }
    return next(ipp);
}

// The framework's main loop cleans old jobs itself, holding the system's
// lock and then taking each printer's, when tgprint's housekeeping has not
// done so for a minute; that too waits for an upload cut short to be done.
// The main loop holds none of the framework's locks when it calls this.
void papplSystemCleanJobs(pappl_system_t* system) {
    static const auto next = tg::next_definition<tg::CleanJobs>("papplSystemCleanJobs");
    if (tg::order_held) return next(system);
    tg::in_framework_order([system] { next(system); });
}

}  // extern "C"

namespace tg {

namespace {

void work_in_order(const std::function<void()>& work) {
    struct Held {
        Held() { ++order_held; }
        ~Held() { --order_held; }
    } held;
    work();
}

}  // namespace

void in_framework_order(const std::function<void()>& work) {
    const std::shared_lock hold(framework_order);
    work_in_order(work);
}

bool if_in_framework_order(const std::function<void()>& work) {
    const std::shared_lock hold(framework_order, std::try_to_lock);
    if (hold.owns_lock()) work_in_order(work);
    return hold.owns_lock();
}

bool guard_every_request(pappl_system_t* system, const std::vector<std::string>& names, std::string& why) {
    const std::pair<const char*, const void*> door[] = {
        {"httpReadRequest", reinterpret_cast<const void*>(&httpReadRequest)}, {"httpUpdate", reinterpret_cast<const void*>(&httpUpdate)},
        {"ippRead", reinterpret_cast<const void*>(&ippRead)},                 {"httpRead2", reinterpret_cast<const void*>(&httpRead2)},
        {"httpWriteResponse", reinterpret_cast<const void*>(&httpWriteResponse)}, {"ippLength", reinterpret_cast<const void*>(&ippLength)},
    };
    for (const auto& [name, ours] : door) {
        if (!stands_in_front(name, ours)) {
            why = std::string("the request door is not in place: libcups's ") + name + " is not reached through the program";
            return false;
        }
    }
    if (!stands_in_front("papplSystemCleanJobs", reinterpret_cast<const void*>(&papplSystemCleanJobs)) ||
        !pappl_calls_through_plt("papplSystemCleanJobs")) {
        why = "this libpappl cleans old jobs where tgprint cannot keep it from waiting for an upload cut short for ever";
        return false;
    }
    for (const std::string& name : names) host_names.push_back(host_of(name));
    papplSystemSetOperationCallback(system, answer_refused, nullptr);
    guarded = system;
    return true;
}

}  // namespace tg
