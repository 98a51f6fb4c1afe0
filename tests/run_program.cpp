/*
 * Starts built programs as child processes and collects what they print. run_program points the
 * child's standard output and error at unlinked temporary files, and its input at a pipe filled
 * from a string or at a given descriptor. It then waits and reads both files. run_on_terminal
 * gives the child a fresh pseudo-terminal instead: it types input ahead, polls the output while
 * the child runs, and then reads the terminal's mode and leftover input from the side the parent
 * kept open. TempDir, ProgramForAnyone and the socket and polling helpers serve the tests that run
 * these programs.
 */
#include "run_program.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tgtest {

// Does not check that the file exists: bin("2TG") gives TG_BIN_DIR + "/2TG".
std::string bin(const std::string& program) { return std::string(TG_BIN_DIR) + "/" + program; }

namespace {

// The child wrote through a duplicate of this descriptor, which shares its file offset, so the
// offset sits at the end and must be rewound first; reading stops at end of file or on an error.
std::string slurp_fd(int fd) {
    std::string data;
    ::lseek(fd, 0, SEEK_SET);
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) data.append(buf, std::size_t(n));
    return data;
}

// Unlinked at once, the file lives only as long as its descriptors, so nothing is left in /tmp
// however the test ends.
int temp_fd() {
    char name[] = "/tmp/tgtest-out-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    return fd;
}

// Runs only in the forked child: 126 reports a folder it could not enter and 127 a program execv
// could not start; _exit skips the parent's atexit handlers.
[[noreturn]] void exec_child(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    if (::chdir(opts.cwd.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : opts.env) {
        if (v.empty()) ::unsetenv(k.c_str());
        else ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
}

// Retries a wait cut short by a signal and reports as a shell does: a child ended by signal 15
// gives 128 + 15 = 143.
int wait_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts) {
    const int out = temp_fd(), err = temp_fd();
    int in_pipe[2] = {-1, -1};
    if (opts.stdin_fd < 0 && ::pipe(in_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    // The child closes the pipe's write end, so its input ends as soon as the parent closes the
    // last copy.
    if (pid == 0) {
        ::dup2(opts.stdin_fd >= 0 ? opts.stdin_fd : in_pipe[0], 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (in_pipe[1] >= 0) ::close(in_pipe[1]);
        exec_child(program, args, opts);
    }
    // Ignoring SIGPIPE, for the whole test process, keeps a child that exits without reading from
    // killing the test on the write; closing the write end afterwards is what ends the child's
    // input.
    if (in_pipe[0] >= 0) {
        ::close(in_pipe[0]);
        ::signal(SIGPIPE, SIG_IGN);
        if (!opts.stdin_data.empty()) (void)!::write(in_pipe[1], opts.stdin_data.data(), opts.stdin_data.size());
        ::close(in_pipe[1]);
    }
    RunResult r;
    // Waiting first means the reads below see all of the output.
    r.exit_code = wait_code(pid);
    r.out = slurp_fd(out);
    r.err = slurp_fd(err);
    ::close(out);
    ::close(err);
    return r;
}

TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts,
                            const std::string& typed, int kill_after_ms, int kill_signal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no terminal");
    const std::string slave_name = ::ptsname(master);
    // The parent keeps the slave open throughout, so its settings and any unread typed input
    // outlive the child and can be read at the end.
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    struct termios mode {};
    ::tcgetattr(slave, &mode);
    // The terminal hands typed keys to its line discipline a moment later,
    // in a worker of its own: the keys are typed with echo on, and the run
    // starts once they have been echoed, so that they wait for it however
    // busy the machine is. The echo is read away and shown no more.
    if (!typed.empty()) {
        (void)!::write(master, typed.data(), typed.size());
        // Carriage returns are not counted, so typed "\n\n", echoed as "\r\n\r\n", counts 2 and
        // ends the wait.
        std::size_t echoed = 0;  // a line feed comes back as "\r\n"
        for (struct pollfd p {master, POLLIN, 0}; echoed < typed.size() && ::poll(&p, 1, -1) > 0;) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            echoed += std::size_t(std::count_if(buf, buf + n, [](char c) { return c != '\r'; }));
        }
    }
    // Echo goes off only after the typed keys have come back, so the output read later holds the
    // program's writes alone.
    mode.c_lflag &= tcflag_t(~ECHO);
    ::tcsetattr(slave, TCSANOW, &mode);
    const int err = temp_fd();
    const pid_t pid = ::fork();
    // As a new session leader with no terminal, the child gains the slave as its controlling
    // terminal by opening it without O_NOCTTY.
    if (pid == 0) {
        ::setsid();
        ::close(master);
        const int tty = ::open(slave_name.c_str(), O_RDWR);
        ::dup2(tty, 0);
        ::dup2(tty, 1);
        ::dup2(err, 2);
        exec_child(program, args, opts);
    }
    TerminalRun run;
    const auto start = std::chrono::steady_clock::now();
    bool signalled = false;
    // Each pass waits up to 20 ms for output and then polls the child without blocking; the signal
    // is sent once, on the first pass after kill_after_ms.
    for (;;) {
        if (kill_after_ms >= 0 && !signalled &&
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kill_after_ms)) {
            ::kill(pid, kill_signal);
            signalled = true;
        }
        struct pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) run.result.out.append(buf, std::size_t(n));
        }
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
    }
    // Output still queued after the child ended is read until 50 ms pass with nothing new.
    for (struct pollfd p {master, POLLIN, 0}; ::poll(&p, 1, 50) > 0;) {
        char buf[4096];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        run.result.out.append(buf, std::size_t(n));
    }
    ::tcgetattr(slave, &mode);
    run.canonical_after = (mode.c_lflag & ICANON) != 0;
    // Read what is still typed ahead, in non-canonical mode so a lone key counts.
    mode.c_lflag &= tcflag_t(~ICANON);
    // With VMIN and VTIME at 0 the read returns at once with what is queued, or with nothing.
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(slave, TCSANOW, &mode);
    char buf[256];
    const ssize_t n = ::read(slave, buf, sizeof buf);
    if (n > 0) run.unread_after.assign(buf, std::size_t(n));
    run.result.err = slurp_fd(err);
    ::close(err);
    ::close(slave);
    ::close(master);
    return run;
}

TempDir::TempDir() {
    char name[] = "/tmp/tgtest-XXXXXX";
    path_ = ::mkdtemp(name);
}

// Only error_code overloads are used, so a folder already gone or an entry that resists removal
// does not make the destructor throw.
TempDir::~TempDir() {
    std::error_code ec;
    // Give back write rights first, so read-only fixtures can go too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TempDir::read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& name) const { return ::access(file(name).c_str(), F_OK) == 0; }

std::vector<std::string> TempDir::names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// folder_ is declared before path_, so it already exists when path_ is built from it; mode 0755
// lets other accounts enter the folder and run the copy.
ProgramForAnyone::ProgramForAnyone(const std::string& program) : path_(folder_.file(program)) {
    namespace fs = std::filesystem;
    const auto anyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder_.path(), anyone);
    fs::copy_file(bin(program), path_);
    fs::permissions(path_, anyone);
}

// A socket on a free port of the loopback address.
int listen_on_free_port(int& port) {
    // The zeroed address leaves port 0, so the kernel picks a free port and getsockname reads it
    // back; SOCK_CLOEXEC keeps the listener out of programs started later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// done is asked before the first pause and after each one, so a condition that is already true
// costs no wait; 200 ms of patience asks about five times.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// True only if a blocking connect to the loopback port succeeded; the socket is closed at once.
bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace tgtest
