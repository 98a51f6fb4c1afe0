/*
 * Helpers for tests that run a private tgprint server and talk to it over HTTP, IPP and a fake
 * raw-port printer. PrivateTgprint writes the ipptool scripts into the test's folder, forks and
 * execs the server (through ip netns exec when given a namespace) and waits until it answers; its
 * tgprint, ipptool and finished_state methods then run clients in that same namespace.
 * NetworkPrinter keeps one background thread that owns the sockets: other threads read what it
 * kept under mutex_, and steer it only through the atomics hold_at_, off_ms_ and stopping_.
 */
#include "private_tgprint.h"

#include "view/label_view.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace tgtest {

namespace {

// ipptool fills each $ENV[NAME] from its environment, which ipptool() and submit() set (WHO,
// FORMAT), and $filename from its -f option.
const std::string PRINT_JOB = ipp_request("Print a file", "Print-Job",
                                          " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                                          " FILE $filename\n STATUS successful-ok\n");
// The same, with the label settings as job attributes.
const std::string PRINT_JOB_WITH_SETTINGS =
    ipp_request("Print a file", "Print-Job",
                " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                " GROUP job-attributes-tag\n ATTR integer tagwell-font 2\n ATTR integer tagwell-copies 2\n ATTR keyword tagwell-header yes\n"
                " FILE $filename\n STATUS successful-ok\n");
// A picture asked for as the icon of a label.
const std::string PRINT_AS_ICON =
    ipp_request("Print a picture as an icon", "Print-Job",
                " ATTR name requesting-user-name $ENV[WHO]\n ATTR mimeMediaType document-format $ENV[FORMAT]\n"
                " GROUP job-attributes-tag\n ATTR keyword tagwell-picture icon\n FILE $filename\n STATUS successful-ok\n");
// finished_state reads the two DISPLAY values back with value_of; the job id comes from the
// environment variable JOB.
const std::string JOB_STATE = ipp_request("Job state", "Get-Job-Attributes",
                                          " ATTR integer job-id $ENV[JOB]\n STATUS successful-ok\n DISPLAY job-state\n DISPLAY job-state-message\n");

// True only when ip exits with 0, so that the namespace steps can be chained with && and stop at
// the first that fails.
bool ip(const std::vector<std::string>& args) { return run_program("/usr/sbin/ip", args).exit_code == 0; }

// Binds a listener to a port the system picks, then closes it so that the server or a namespace
// name can use the number.
int free_port() {
    int port = 0;
    ::close(listen_on_free_port(port));
    return port;
}

// Whether `answer` holds a whole HTTP response: its body as long as its
// Content-Length says, or its last chunk. (The server keeps the connection
// open after a static file, whatever the request asked.)
bool whole_response(const std::string& answer) {
    // Without the blank line that ends the head, more must still be read.
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    const std::string head = answer.substr(0, head_end);
    if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
        // Example: head ending at offset 100, "Content-Length: 5", 109 bytes read: 109 - 100 - 4 =
        // 5 ≥ 5, so the answer is whole.
        return answer.size() - head_end - 4 >= std::stoul(head.substr(at + 16));
    }
    // With neither a length nor chunks, this stays false and reading goes on until the server
    // closes or read fails.
    return head.find("chunked") != std::string::npos && answer.ends_with("\r\n0\r\n\r\n");
}

// Returns "" when the connect fails; otherwise whatever was read, with any chunked body joined.
std::string http_request(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        (void)!::write(fd, request.data(), request.size());
        char buffer[4096];
        // Stops at a whole response or at end of stream or an error, whichever comes first.
        for (ssize_t n; !whole_response(answer) && (n = ::read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return without_chunks(answer);
}

}  // namespace

std::string without_chunks(const std::string& answer) {
    const std::size_t body = answer.find("\r\n\r\n");
    // Unchanged when there is no head end, or when the chunked header is missing or only appears
    // after the head (find gives npos or an offset past `body`).
    if (body == std::string::npos || answer.find("Transfer-Encoding: chunked") > body) return answer;
    std::string whole = answer.substr(0, body + 4);
    for (std::size_t at = body + 4; at < answer.size();) {
        const std::size_t line_end = answer.find("\r\n", at);
        if (line_end == std::string::npos) break;
        // strtoul reads the hex size and stops at the CR or at a chunk extension.
        const std::size_t size = std::strtoul(answer.c_str() + at, nullptr, 16);
        // A size of 0 is the last chunk; any trailer after it is dropped.
        if (size == 0) break;
        whole += answer.substr(line_end + 2, size);
        // Example: "5\r\nhello\r\n" appends "hello" and moves past the five bytes and their CRLF
        // to the next size line.
        at = line_end + 2 + size + 2;
    }
    return whole;
}

std::string http_get(int port, const std::string& path, const std::string& language) {
    // Connection: close is asked for, but whole_response also copes with a server that keeps the
    // connection open.
    return http_request(port, "GET " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nAccept-Language: " + language +
                                  "\r\nConnection: close\r\n\r\n");
}

std::string http_post(int port, const std::string& path, const std::string& body, const std::string& content_type) {
    return http_request(port, "POST " + path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nContent-Type: " + content_type +
                                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

// The boundary must match MULTIPART; the file part is always typed text/csv and the body ends with
// the closing boundary.
std::string multipart_form(const std::vector<std::pair<std::string, std::string>>& fields, const std::string& file_field,
                           const std::string& file_name, const std::string& content) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--tgtestboundary\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--tgtestboundary\r\nContent-Disposition: form-data; name=\"" + file_field + "\"; filename=\"" + file_name +
            "\"\r\nContent-Type: text/csv\r\n\r\n" + content + "\r\n--tgtestboundary--\r\n";
    return body;
}

std::string form_token(int port, const std::string& path) {
    const std::string page = http_get(port, path);
    const std::string_view field = "name=\"session\" value=\"";
    const std::size_t at = page.find(field);
    // "" when the page has no hidden session field; only the first one found is used.
    if (at == std::string::npos) return "";
    const std::size_t from = at + field.size();
    return page.substr(from, page.find('"', from) - from);
}

std::string http_status(int port, const std::string& path) {
    const std::string answer = http_get(port, path);
    // The first line up to CRLF; an empty answer gives "".
    return answer.substr(0, answer.find("\r\n"));
}

// Only the first place `label` occurs counts; with no newline after it, the value runs to the end
// of `out`.
std::string value_of(const std::string& out, const std::string& label) {
    const std::size_t at = out.find(label);
    if (at == std::string::npos) return "";
    const std::size_t from = at + label.size();
    return out.substr(from, out.find('\n', from) - from);
}

Extent drawn_extent(const std::string& stream) {
    tg::ViewOptions options;
    tg::MemoryPages pages(options);
    tg::Paper paper(options, pages);
    tg::Warnings warnings;
    // The dialect is detected, falling back to Escp; the automatic line feed is only considered
    // for Escp streams.
    const tg::Dialect dialect = tg::detect_dialect(stream).value_or(tg::Dialect::Escp);
    tg::draw_stream(stream, dialect, paper, warnings, dialect == tg::Dialect::Escp && tg::needs_automatic_line_feed(stream));
    double left = 1e9, top = 1e9, right = -1, bottom = -1;
    // Samples a 6 × 6 inch square every 1/240 inch (1440 × 1440 points); any point that is not
    // pure white counts as ink, and ink beyond 6 inches is not seen.
    for (double y = 0; y < 6; y += 1.0 / 240) {
        for (double x = 0; x < 6; x += 1.0 / 240) {
            const tg::Rgb c = pages.at(x, y);
            if (c.r == 255 && c.g == 255 && c.b == 255) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    // right stays -1 only when nothing was inked; a single inked point gives 0 × 0 as well.
    return right < 0 ? Extent{} : Extent{right - left, bottom - top};
}

long kilobytes(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Matches a line such as "VmRSS:   1234 kB": the colon keeps a longer name from matching,
        // and stol skips the spaces and stops at " kB".
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

std::string status_code(const std::string& ipptool_out) {
    const std::string status = value_of(ipptool_out, "status-code = ");
    // Keeps only the keyword before the first space.
    return status.substr(0, status.find(' '));
}

std::string curl_status(const std::string& ns, const std::string& url, std::vector<std::string> more) {
    // -s silences progress, -k accepts any certificate and -o /dev/null drops the body, so stdout
    // holds only the code that -w prints.
    std::vector<std::string> args = {"-sk", "-o", "/dev/null", "-w", "%{http_code}"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(url);
    return run_in_namespace(ns, "/usr/bin/curl", args).out;
}

std::string ipp_request(const std::string& name, const std::string& operation, const std::string& more) {
    // ipptool replaces $uri with the printer URI given on its command line.
    return "{\n NAME \"" + name + "\"\n OPERATION " + operation + "\n GROUP operation-attributes-tag\n"
           " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
           " ATTR uri printer-uri $uri\n" + more + "}\n";
}

TestNetwork::TestNetwork()
    : server_("tgsrv" + std::to_string(::getpid()) + "-" + std::to_string(free_port())), other_(server_ + "c") {
    // Without root or the ip command, nothing is created and usable_ stays false.
    if (::geteuid() != 0 || ::access("/usr/sbin/ip", X_OK) != 0) return;
    // Up to ten characters after "tgsrv" go into each veth name, so "tgs" plus ten stays within
    // Linux's 15-character limit for interface names.
    const std::string server_end = "tgs" + server_.substr(5, 10), other_end = "tgc" + server_.substr(5, 10);
    usable_ = ip({"netns", "add", server_}) && ip({"netns", "add", other_}) &&
              ip({"link", "add", server_end, "netns", server_, "type", "veth", "peer", "name", other_end, "netns", other_}) &&
              ip({"-n", server_, "addr", "add", std::string(SERVER_ADDRESS) + "/24", "dev", server_end}) &&
              ip({"-n", other_, "addr", "add", "169.254.88.2/24", "dev", other_end}) &&
              ip({"-n", server_, "link", "set", "lo", "up"}) && ip({"-n", other_, "link", "set", "lo", "up"}) &&
              ip({"-n", server_, "link", "set", server_end, "up"}) && ip({"-n", other_, "link", "set", other_end, "up"});
}

TestNetwork::~TestNetwork() {
    ip({"netns", "del", server_});
    ip({"netns", "del", other_});
}

RunResult run_in_namespace(const std::string& ns, const std::string& program, std::vector<std::string> args, const RunOptions& o) {
    if (ns.empty()) return run_program(program, args, o);
    // Becomes "ip netns exec NS PROGRAM ARGS...".
    args.insert(args.begin(), {"netns", "exec", ns, program});
    return run_program("/usr/sbin/ip", args, o);
}

PrivateTgprint::PrivateTgprint(const TempDir& dir, std::vector<std::string> options, const std::string& ns)
    : dir_(dir), ns_(ns), port_(free_port()) {
    dir.write("print-job.test", PRINT_JOB);
    dir.write("print-job-with-settings.test", PRINT_JOB_WITH_SETTINGS);
    dir.write("print-as-icon.test", PRINT_AS_ICON);
    dir.write("job-state.test", JOB_STATE);
    std::filesystem::create_directory(dir.file("out"));
    // The output folder is readable and writable by its owner only.
    std::filesystem::permissions(dir.file("out"), std::filesystem::perms::owner_all);
    std::vector<std::string> args = {"tgprint", "server"};
    // Inside a namespace the server listens on every address so that the other host can reach it
    // at SERVER_ADDRESS.
    for (const std::string& o : {"port=" + std::to_string(port_), std::string(ns.empty() ? "listen=localhost" : "listen=*"),
                                 "spool-directory=" + dir.file("spool"), "state-file=" + dir.file("tgprint.state"),
                                 "log-file=" + dir.file("tgprint.log"), "icon-directory=" + dir.file("icons"),
                                 "output-directory=" + dir.file("out")}) {
        args.insert(args.end(), {"-o", o});
    }
    for (const auto& o : options) args.insert(args.end(), {"-o", o});
    if (!ns.empty()) {
        // ip netns exec runs argv[0] after the namespace name as a program, so it needs the full
        // path, with "ip netns exec NS" put in front of it.
        args[0] = bin("tgprint");
        args.insert(args.begin(), {"ip", "netns", "exec", ns_});
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child points HOME and the XDG folders at the test's folder so that the server's
        // per-user files stay there.
        for (const char* v : {"HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) ::setenv(v, dir.path().c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ns.empty() ? bin("tgprint").c_str() : "/usr/sbin/ip", argv.data());
        ::_exit(127);
    }
    const auto answers = [&] {
        // From this host any status line will do; inside a namespace the server's loopback is only
        // reachable by running curl in that namespace.
        if (ns_.empty()) return !http_status(port_, "/").empty();
        return run_in_namespace(ns_, "/usr/bin/curl", {"-s", "-o", "/dev/null", "http://localhost:" + std::to_string(port_) + "/"}).exit_code == 0;
    };
    // Waits at most ten seconds; the constructor goes on whether or not the server answered.
    wait_until(answers, std::chrono::seconds(10));
}

PrivateTgprint::~PrivateTgprint() { stop(); }

bool PrivateTgprint::stop(std::chrono::milliseconds patience) {
    // Already stopped: nothing to do.
    if (pid_ < 0) return true;
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // Polls waitpid every 20 ms until the child is reaped or `patience` runs out.
    for (const auto until = std::chrono::steady_clock::now() + patience; !ended && std::chrono::steady_clock::now() < until;) {
        ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Past the patience the server is killed and reaped, and stop reports false.
    if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return ended;
}

std::string PrivateTgprint::printer_uri(const std::string& name) const {
    return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

RunResult PrivateTgprint::tgprint(std::vector<std::string> args) const {
    // args[0] is the tgprint command ("add", ...), so the server URI goes right after it; args
    // must not be empty.
    args.insert(args.begin() + 1, {"-u", "ipp://localhost:" + std::to_string(port_)});
    RunOptions o;
    o.cwd = dir_.path();
    o.env = {{"HOME", dir_.path()}, {"XDG_RUNTIME_DIR", dir_.path()}};
    return run_in_namespace(ns_, bin("tgprint"), args, o);
}

bool PrivateTgprint::add_file_printer(const std::string& name, const std::string& driver) const {
    // The device file must exist, empty, before the printer is added.
    dir_.write("out/" + name + ".prn", "");
    return tgprint({"add", "-d", name, "-m", driver, "-v", device(name + ".prn")}).exit_code == 0;
}

RunResult PrivateTgprint::ipptool(const std::string& printer, const std::string& test, const std::vector<std::string>& options,
                                  std::vector<std::pair<std::string, std::string>> env, const std::string& from_ns) const {
    RunOptions o;
    o.cwd = dir_.path();
    // Certificates met are remembered in the test's own folder.
    o.env = {{"WHO", "test"}, {"HOME", dir_.path()}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    std::vector<std::string> args = options;
    // Another host prints over TLS, as the server asks of it.
    const bool here = from_ns.empty() || from_ns == ns_;
    args.push_back(std::string(here ? "ipp://localhost" : "ipps://" + std::string(TestNetwork::SERVER_ADDRESS)) + ":" + std::to_string(port_) +
                   "/ipp/print/" + printer);
    args.push_back(test);
    // Runs in `from_ns` when given, otherwise in the server's namespace.
    return run_in_namespace(from_ns.empty() ? ns_ : from_ns, "/usr/bin/ipptool", args, o);
}

RunResult PrivateTgprint::submit(const std::string& printer, const std::string& file, const std::string& format,
                                 const std::string& how) const {
    // -t gives ipptool's test report and -f names the file that $filename stands for.
    return ipptool(printer, how, {"-t", "-f", file}, {{"FORMAT", format}});
}

PrivateTgprint::JobState PrivateTgprint::finished_state(const std::string& printer, int job, std::chrono::seconds patience) const {
    JobState j;
    // Asks every 50 ms; on timeout the last state read is returned, which may not be a finished
    // one, and is empty if no query ran.
    for (const auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
        const std::string out = ipptool(printer, "job-state.test", {"-tv"}, {{"JOB", std::to_string(job)}}).out;
        j = {value_of(out, "job-state (enum) = "), value_of(out, "job-state-message (textWithoutLanguage) = ")};
        if (j.state == "completed" || j.state == "aborted" || j.state == "canceled") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return j;
}

NetworkPrinter::NetworkPrinter() {
    // The listener is bound before the thread starts, so port_ and device() are ready at once.
    listener_ = listen_on_free_port(port_);
    thread_ = std::thread([this] { serve(); });
}

NetworkPrinter::~NetworkPrinter() {
    // serve sees stopping_ within its 10 ms poll; it is joined before the descriptors it uses are
    // closed.
    stopping_ = true;
    thread_.join();
    if (listener_ >= 0) ::close(listener_);
    if (connection_ >= 0) ::close(connection_);
}

void NetworkPrinter::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port_));
    // On failure listener_ is -1, and serve tries again on its next round.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

void NetworkPrinter::serve() {
    std::chrono::steady_clock::time_point back_on;
    char buffer[1 << 16];
    while (!stopping_) {
        // exchange takes a restart request once and, by leaving -1, tells restart that it was
        // taken.
        if (const long off = off_ms_.exchange(-1); off >= 0) {
            // Switched off: a reset, not an orderly close, as a printer losing power.
            const linger now{1, 0};
            if (connection_ >= 0) {
                ::setsockopt(connection_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
                ::close(connection_);
            }
            if (listener_ >= 0) ::close(listener_);
            connection_ = listener_ = -1;
            back_on = std::chrono::steady_clock::now() + std::chrono::milliseconds(off);
        }
        // back_on starts at the clock's epoch, so a listener that failed is retried at once; after
        // a restart it waits out the `off` time.
        if (listener_ < 0 && std::chrono::steady_clock::now() >= back_on) listen();
        // A printer told to hold takes no more bytes until it is switched off.
        const bool holding = bytes_ >= hold_at_;
        // The listener is polled only while no connection is open, so connections are served one
        // at a time; a holding printer's connection is left unpolled, so its bytes stay unread.
        pollfd fds[2] = {{connection_ < 0 ? listener_ : -1, POLLIN, 0}, {holding ? -1 : connection_, POLLIN, 0}};
        // The 10 ms timeout lets stop and restart requests be noticed while nothing arrives.
        if (::poll(fds, 2, 10) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            // Each accepted connection starts a new, empty entry that its bytes are appended to.
            connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const std::lock_guard lock(mutex_);
            connections_.emplace_back();
        } else if (fds[1].revents) {
            const ssize_t n = ::read(connection_, buffer, sizeof buffer);
            // End of stream or an error closes the connection, and the listener is polled again.
            if (n <= 0) {
                ::close(connection_);
                connection_ = -1;
                continue;
            }
            const std::lock_guard lock(mutex_);
            connections_.back().append(buffer, std::size_t(n));
            bytes_ += std::size_t(n);
        }
    }
}

void NetworkPrinter::hold_after(std::size_t bytes) { hold_at_ = bytes; }

// The hold is cleared before the restart is posted; then this waits until serve has taken the
// request, which is when the connection is reset, not when the port answers again.
void NetworkPrinter::restart(std::chrono::milliseconds off) {
    hold_at_ = SIZE_MAX;
    off_ms_ = long(off.count());
    while (off_ms_ >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::vector<std::string> NetworkPrinter::connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t NetworkPrinter::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

// Checks every 5 ms, and once more after the deadline.
bool NetworkPrinter::wait_for_bytes(std::size_t n, std::chrono::milliseconds patience) const {
    for (const auto until = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < until;) {
        if (bytes() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return bytes() >= n;
}

}  // namespace tgtest
