// Runs a command several times and prints its best wall time in
// milliseconds and its peak resident memory in kilobytes.
//   measure [--runs N] [--stdout FILE] [--remove PATH] -- COMMAND [ARG]...
// --remove deletes PATH (a file, or a folder with all in it) before each
// run, untimed: printer ports append, exports fill folders.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    int runs = 5;
    const char* out = "/dev/null";
    const char* remove = nullptr;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
        if (i + 1 >= argc) break;
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--stdout")) out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--remove")) remove = argv[i + 1];
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: measure [--runs N] [--stdout FILE] [--remove PATH] -- COMMAND [ARG]...\n");
        return 2;
    }
    char** command = argv + i + 1;
    double best_ms = 1e300;
    long peak_kb = 0;
    for (int run = 0; run < runs; ++run) {
        if (remove) {
            std::error_code ignored;
            std::filesystem::remove_all(remove, ignored);
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(o, 1);
            ::execvp(command[0], command);
            _exit(127);
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "measure: %s failed\n", command[0]);
            return 1;
        }
        best_ms = std::min(best_ms, ms);
        peak_kb = std::max(peak_kb, usage.ru_maxrss);
    }
    std::printf("%.2f %ld\n", best_ms, peak_kb);
    return 0;
}
