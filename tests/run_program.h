// Runs a built program as a user would: in a folder, with an environment,
// standard input from a string, a file descriptor or a terminal.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tgtest {

struct RunResult {
    int exit_code = -1;  // 128 + signal when killed
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd = ".";
    std::vector<std::pair<std::string, std::string>> env;  // set (or, with an empty value, unset) in the child
    std::string stdin_data;                                // written to a pipe that is then closed
    int stdin_fd = -1;                                     // used instead of stdin_data when >= 0
};

std::string bin(const std::string& program);
RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts = {});

// Runs with standard input and output on a fresh terminal. `typed` is typed
// before the program starts. Returns what the terminal showed; `canonical`
// tells whether the terminal was back in line mode when the program ended.
struct TerminalRun {
    RunResult result;
    bool canonical_after = false;
    std::string unread_after;  // typed input the program left unread
};
// With kill_after_ms >= 0, the program is sent `kill_signal` that long after its start.
TerminalRun run_on_terminal(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts,
                            const std::string& typed, int kill_after_ms = -1, int kill_signal = 15);

// A listening socket on a free port of the loopback address (its number in
// `port`), or -1; and whether something accepts connections on a port there.
int listen_on_free_port(int& port);
bool accepts_connections(int port);

// Asks `done` every 50 ms until it says yes or `patience` has passed;
// whether it said yes. For progress a test waits for, never a fixed pause.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience);

// A fresh empty folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::vector<std::string> names() const;  // of what is in the folder, sorted

private:
    std::string path_;
};

// A built program copied where every account may run it, for a test that
// runs it as another account: the build folder may sit where other accounts
// cannot enter (a home folder is 0700 on Debian). Removed at the end of the test.
class ProgramForAnyone {
public:
    explicit ProgramForAnyone(const std::string& program);
    const std::string& path() const { return path_; }

private:
    TempDir folder_;
    std::string path_;
};

}  // namespace tgtest
