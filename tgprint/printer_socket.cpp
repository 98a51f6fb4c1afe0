#include "tgprint/printer_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tg {

namespace {

// A connection to a network printer. PAPPL's own socket device writes into
// the kernel and flushes without looking at the result, so that a printer
// restarted between two jobs took the next job into a dead connection and
// the job was reported printed.
struct PrinterSocket {
    std::string host;
    int port = 0;
    int fd = -1;
    std::string failure;            // why the connection broke; empty while it holds
    std::size_t sent = 0;           // bytes written for the job being sent
    std::uint64_t written = 0;      // bytes written on this connection
    pappl_job_t* job = nullptr;     // the job being sent, so that a cancel ends a stalled write
};

PrinterSocket* socket_of(pappl_device_t* device) { return static_cast<PrinterSocket*>(papplDeviceGetData(device)); }

void disconnect(PrinterSocket& s) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
}

// A connection to the first of the addresses that takes one, each given
// ten seconds; -1 and the last one's reason otherwise (libcups's own
// attempt says "Host is down" for a connection refused).
int connect_first(http_addrlist_t* addresses, int& error) {
    for (http_addrlist_t* a = addresses; a; a = a->next) {
        const int fd = ::socket(httpAddrFamily(&a->addr), SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const timeval wait{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&a->addr), socklen_t(httpAddrLength(&a->addr))) == 0) return fd;
        error = errno == EINPROGRESS ? ETIMEDOUT : errno;
        ::close(fd);
    }
    return -1;
}

// Why each network printer that could not be reached was not, by its
// device URI, until it is reached.
std::mutex unreachable_lock;
std::map<std::string, std::string> unreachable;

void note_reached(const std::string& uri, const std::string& failure, const PrinterSocket& s) {
    const std::lock_guard hold(unreachable_lock);
    if (failure.empty()) {
        unreachable.erase(uri);
        return;
    }
    std::string why = failure;
    if (!why.empty()) why[0] = char(std::tolower(static_cast<unsigned char>(why[0])));
    unreachable[uri] = "cannot reach " + s.host + ":" + std::to_string(s.port) + " (" + why + ")";
}

// A blocking connection whose writes give up every second, so that a
// cancelled job is noticed while the printer takes no bytes.
bool connect_to(PrinterSocket& s) {
    disconnect(s);
    http_addrlist_t* addresses = httpAddrGetList(s.host.c_str(), AF_UNSPEC, std::to_string(s.port).c_str());
    if (!addresses) {
        s.failure = "the address " + s.host + " is not known";
        return false;
    }
    int error = ECONNREFUSED;
    const int fd = connect_first(addresses, error);
    httpAddrFreeList(addresses);
    if (fd < 0) {
        s.failure = std::strerror(error);
        return false;
    }
    const timeval second{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    s.fd = fd;
    s.written = 0;
    s.failure.clear();
    return true;
}

bool open_socket(pappl_device_t* device, const char* uri, const char*) {
    char scheme[32], userpass[256], host[256], resource[256];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host, &port,
                        resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        papplDeviceError(device, "The device URI %s is not a network address.", uri);
        return false;
    }
    auto* s = new PrinterSocket;
    s->host = host;
    s->port = port > 0 ? port : 9100;
    const bool connected = connect_to(*s);
    note_reached(uri, s->failure, *s);
    if (!connected) {
        papplDeviceError(device, "Unable to connect to %s:%d: %s", s->host.c_str(), s->port, s->failure.c_str());
        delete s;
        return false;
    }
    papplDeviceSetData(device, s);
    return true;
}

void close_socket(pappl_device_t* device) {
    if (PrinterSocket* s = socket_of(device)) {
        disconnect(*s);
        delete s;
        papplDeviceSetData(device, nullptr);
    }
}

ssize_t write_socket(pappl_device_t* device, const void* buffer, std::size_t bytes) {
    PrinterSocket* s = socket_of(device);
    if (!s || s->fd < 0 || !s->failure.empty()) return -1;
    const char* at = static_cast<const char*>(buffer);
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = ::send(s->fd, at + done, bytes - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += std::size_t(n);
            s->sent += std::size_t(n);
            s->written += std::uint64_t(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (s->job && papplJobIsCanceled(s->job)) {
                s->failure = "the job was cancelled";
                return -1;
            }
        } else {
            s->failure = std::strerror(errno);
            return -1;
        }
    }
    return ssize_t(bytes);
}

ssize_t read_socket(pappl_device_t* device, void* buffer, std::size_t bytes) {
    PrinterSocket* s = socket_of(device);
    pollfd wait{s ? s->fd : -1, POLLIN, 0};
    if (!s || ::poll(&wait, 1, 100) < 1) return -1;
    return ::recv(s->fd, buffer, bytes, MSG_DONTWAIT);
}

// Whether the printer is still at the other end. A closed connection reads
// as its end; what the printer sent back (status bytes) is read and dropped.
bool still_connected(PrinterSocket& s) {
    if (s.fd < 0 || !s.failure.empty()) return false;
    char scrap[512];
    for (;;) {
        const ssize_t n = ::recv(s.fd, scrap, sizeof scrap, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        s.failure = n == 0 ? "the printer closed the connection" : std::strerror(errno);
        return false;
    }
}

bool should_stop(pappl_job_t* job) { return papplJobIsCanceled(job) || !papplSystemIsRunning(papplPrinterGetSystem(papplJobGetPrinter(job))); }

// Waits until the printer acknowledged every byte written to it (counted
// from the connection's opening, which takes one).
bool all_acknowledged(PrinterSocket& s, pappl_job_t* job) {
    // The kernel's tcp_info goes on past the C library's, and only grows.
    static_assert(sizeof(tcp_info) == 104, "the C library's tcp_info ends before the pacing rate");
    struct {
        tcp_info base;
        std::uint64_t pacing_rate, max_pacing_rate, bytes_acked;
    } info{};
    while (!should_stop(job)) {
        socklen_t size = sizeof info;
        if (::getsockopt(s.fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < sizeof info) {
            s.failure = size < sizeof info ? "the kernel does not count acknowledged bytes" : std::strerror(errno);
            return false;
        }
        if (info.bytes_acked >= s.written + 1) return true;
        // A printer that read everything and then closed its end took it all.
        if (info.base.tcpi_state != TCP_ESTABLISHED && info.base.tcpi_state != TCP_CLOSE_WAIT) {
            if (s.failure.empty()) s.failure = "the printer reset the connection";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A connection that holds, made again every five seconds while the printer
// is away; the printer shows as offline meanwhile.
bool wait_until_connected(pappl_job_t* job, PrinterSocket& s) {
    if (still_connected(s)) return true;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    bool said = false;
    while (!should_stop(job)) {
        if (connect_to(s)) {
            if (said) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The printer at %s:%d is back.", s.host.c_str(), s.port);
            papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
            return true;
        }
        if (!said) {
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to reach the printer at %s:%d (%s); waiting for it.", s.host.c_str(), s.port,
                        s.failure.c_str());
            papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
            said = true;
        }
        for (int tenth = 0; tenth < 50 && !should_stop(job); ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::optional<std::string> why_stopped(pappl_job_t* job) {
    if (papplJobIsCanceled(job)) return "the job was cancelled";
    return "the server stopped before the printer took the whole job";
}

}  // namespace

void add_socket_scheme() {
    papplDeviceAddScheme2("socket", PAPPL_DEVTYPE_SOCKET, nullptr, open_socket, close_socket, read_socket, write_socket, nullptr, nullptr,
                          nullptr);
}

std::optional<std::string> deliver_job(pappl_job_t* job, pappl_device_t* device, const std::function<bool()>& send) {
    const char* uri = papplPrinterGetDeviceURI(papplJobGetPrinter(job));
    if (!uri || !std::string_view(uri).starts_with("socket:")) {
        // PAPPL's own devices (files, USB) report a failed write, but not one
        // in the flush that ends the job.
        const bool sent = send();
        papplDeviceFlush(device);
        return sent ? std::nullopt : std::optional<std::string>("the device did not take the bytes");
    }
    PrinterSocket& s = *socket_of(device);
    s.job = job;
    for (;;) {
        if (!wait_until_connected(job, s)) break;
        s.sent = 0;
        const bool sent = send();
        papplDeviceFlush(device);
        if (sent && s.failure.empty() && all_acknowledged(s, job)) {
            s.job = nullptr;
            return std::nullopt;
        }
        if (should_stop(job)) break;
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "The printer at %s:%d broke the connection after %lu bytes of the job (%s); the job is sent again from its start when the printer is back.",
                    s.host.c_str(), s.port, static_cast<unsigned long>(s.sent), s.failure.c_str());
        disconnect(s);
    }
    s.job = nullptr;
    return why_stopped(job);
}

std::string unreachable_reason(const std::string& device_uri) {
    const std::lock_guard hold(unreachable_lock);
    const auto found = unreachable.find(device_uri);
    return found == unreachable.end() ? std::string() : found->second;
}

}  // namespace tg
