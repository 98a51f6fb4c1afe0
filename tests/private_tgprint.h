// A private tgprint server for a test: a free port, its own folders in the
// test's folder, stopped by its process id; optionally inside a network
// namespace of the test's own, reached from a second one (TestNetwork).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace tgtest {

// An HTTP answer with a chunked body put back together, so that what a
// page says can be searched for whole.
std::string without_chunks(const std::string& answer);

// The whole answer to a plain HTTP GET of `path` on the loopback address,
// asked in the language a browser would send; "" when nothing answers.
std::string http_get(int port, const std::string& path, const std::string& language = "en-GB");
// The whole answer to a POST of the form `body` to `path`: name=value&...,
// or as `content_type` says.
std::string http_post(int port, const std::string& path, const std::string& body,
                      const std::string& content_type = "application/x-www-form-urlencoded");
// A multipart form of `fields` and a file `content` in the field `file_field`.
std::string multipart_form(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& file_field,
                           const std::string& file_name, const std::string& content);
inline constexpr const char* MULTIPART = "multipart/form-data; boundary=tgtestboundary";
// The CSRF token of the forms on the page at `path`.
std::string form_token(int port, const std::string& path);
// The status line of such a GET, or "" when nothing answers.
std::string http_status(int port, const std::string& path);

// The value ipptool shows after `label`, to the end of its line.
std::string value_of(const std::string& out, const std::string& label);
// The status keyword of ipptool's verbose answer ("successful-ok").
std::string status_code(const std::string& ipptool_out);

// The HTTP status code of a request made with curl from network namespace
// `ns` ("" for here), with `more` of curl's options.
std::string curl_status(const std::string& ns, const std::string& url, std::vector<std::string> more = {});

// A process's memory figure `field` of /proc/PID/status (VmRSS, VmHWM) in
// kilobytes; -1 when there is none.
long kilobytes(pid_t pid, const std::string& field);

// The size of what is inked on the paper drawn from a printer stream, in
// inches (0 x 0 for blank paper).
struct Extent {
    double width = 0, height = 0;
};
Extent drawn_extent(const std::string& stream);

// An ipptool test of one `operation` on the printer: the attributes every
// request carries, then `more` (attributes, FILE, STATUS, DISPLAY).
std::string ipp_request(const std::string& name, const std::string& operation, const std::string& more);

// Two network namespaces joined by a cable of their own: the server's at
// SERVER_ADDRESS and a second host's. Nothing in them reaches any other
// network. Needs root and the ip command; usable() says whether they exist.
class TestNetwork {
public:
    TestNetwork();
    ~TestNetwork();
    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;
    bool usable() const { return usable_; }
    const std::string& server() const { return server_; }
    const std::string& other_host() const { return other_; }
    static constexpr const char* SERVER_ADDRESS = "169.254.88.1";

private:
    std::string server_, other_;
    bool usable_ = false;
};

// `program` with `args`, run inside network namespace `ns` ("" for here).
RunResult run_in_namespace(const std::string& ns, const std::string& program, std::vector<std::string> args, const RunOptions& o = {});

// A printer on the network as a raw port (socket://): it takes one
// connection at a time and keeps what each brought. It can be switched off
// and on, as its power switch does.
class NetworkPrinter {
public:
    NetworkPrinter();
    ~NetworkPrinter();
    NetworkPrinter(const NetworkPrinter&) = delete;
    NetworkPrinter& operator=(const NetworkPrinter&) = delete;

    std::string device() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // The connection ends at once (what the printer had not yet read is
    // lost) and nothing answers at the port for `off`.
    void restart(std::chrono::milliseconds off);
    // It stops taking bytes once it has `bytes` in all, until it restarts.
    void hold_after(std::size_t bytes);
    // What each connection brought, in order.
    std::vector<std::string> connections() const;
    std::size_t bytes() const;
    // Whether `n` bytes came within `patience`.
    bool wait_for_bytes(std::size_t n, std::chrono::milliseconds patience) const;

private:
    void serve();
    void listen();
    int port_ = 0;
    int listener_ = -1, connection_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<long> off_ms_{-1};  // a restart asked for, until the printer takes it
    std::atomic<std::size_t> hold_at_{SIZE_MAX};
    mutable std::mutex mutex_;
    std::vector<std::string> connections_;
    std::size_t bytes_ = 0;
    std::thread thread_;
};

class PrivateTgprint {
public:
    // `options` are more -o options of the server ("output-directory=..."
    // is given by default: the folder "out" in `dir`). `ns`: the network
    // namespace to start it in, listening on every address there.
    PrivateTgprint(const TempDir& dir, std::vector<std::string> options = {}, const std::string& ns = "");
    ~PrivateTgprint();
    PrivateTgprint(const PrivateTgprint&) = delete;
    PrivateTgprint& operator=(const PrivateTgprint&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends SIGTERM; whether the server ended within `patience` (it is
    // killed otherwise).
    bool stop(std::chrono::milliseconds patience = std::chrono::milliseconds(5000));
    std::string printer_uri(const std::string& name) const;
    // A file device in the server's output folder.
    std::string device(const std::string& file) const { return "file://" + dir_.file("out/" + file); }

    // tgprint COMMAND ARGS..., from the machine itself.
    RunResult tgprint(std::vector<std::string> args) const;
    // A printer NAME with `driver` whose device is the empty file
    // out/NAME.prn; whether it was added.
    bool add_file_printer(const std::string& name, const std::string& driver) const;
    // ipptool with `test` (a file in the test's folder) on the printer's
    // URI, the environment variables FORMAT and more.
    RunResult ipptool(const std::string& printer, const std::string& test, const std::vector<std::string>& options,
                      std::vector<std::pair<std::string, std::string>> env = {}, const std::string& from_ns = "") const;
    RunResult submit(const std::string& printer, const std::string& file, const std::string& format,
                     const std::string& how = "print-job.test") const;
    struct JobState {
        std::string state, message;
    };
    // The job's state and its message, waiting until it is done (completed,
    // aborted or canceled) or the patience runs out.
    JobState finished_state(const std::string& printer, int job, std::chrono::seconds patience = std::chrono::seconds(10)) const;

private:
    const TempDir& dir_;
    std::string ns_;
    int port_;
    pid_t pid_ = -1;
};

}  // namespace tgtest
