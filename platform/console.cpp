#include "platform/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tg {

namespace {
// n in decimal at the end of `to`; returns where the digits begin.
char* decimal(long n, char* to) {
    bool negative = n < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        *--to = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--to = '-';
    return to;
}
}  // namespace

// Formatted by hand: a long run shows it once a copy.
std::string progress_text(int copy, int total) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    char* at = decimal(total, end);
    constexpr std::string_view OF = " of ";
    at -= OF.size();
    OF.copy(at, OF.size());
    char* copy_end = at;
    at = decimal(copy, copy_end);
    while (copy_end - at < 3) *--at = ' ';
    return std::string(at, end);
}

bool stdout_is_terminal() {
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

void screen_write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void screen_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Only a terminal has keys: bytes waiting in a pipe or file on standard
// input belong to the commands after the driver (a shell loop reading a
// list). FIONREAD counts a terminal's typed, unread keys without taking them.
bool TerminalConsole::key_waiting() {
    if (no_keyboard_) return false;
    int unread = 0;
    if (::isatty(STDIN_FILENO) != 1 || ::ioctl(STDIN_FILENO, FIONREAD, &unread) != 0) {
        no_keyboard_ = true;
        return false;
    }
    return unread > 0;
}

void TerminalConsole::show_progress(int copy, int total) {
    const std::string text = progress_text(copy, total);
    if (stdout_is_terminal()) {
        // Save the cursor, draw at row 7 column 64, restore: what the shell
        // prints after the run goes on below the command line.
        screen_write("\0337\033[7;64H" + text + "\0338");
    } else {
        // A log of lines: left to the stdio buffer, which the end of the run flushes.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    }
}

void wait_for_enter() {
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

void step_back_two_lines() { screen_write("\033[2F\n"); }

namespace {

struct termios saved_mode, key_mode;
volatile std::sig_atomic_t mode_changed = 0;
constexpr int restored_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int SIGNALS = sizeof restored_signals / sizeof restored_signals[0];
struct sigaction saved_actions[SIGNALS];
bool handlers_installed = false;

void restore_mode() {
    if (mode_changed) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

bool in_foreground() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

// The terminal gets its mode back before the signal takes effect. A stop
// (Ctrl-Z) returns here when the job is continued: the key mode comes back
// if the run is in the foreground again.
void restore_and_reraise(int sig) {
    const int saved_errno = errno;
    restore_mode();
    struct sigaction dfl {}, mine {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, &mine);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    // Only a stop comes back here.
    ::sigaction(sig, &mine, nullptr);
    if (in_foreground() && ::tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) == 0) mode_changed = 1;
    errno = saved_errno;
}

}  // namespace

KeyboardMode::KeyboardMode() {
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    // A run in the background (escpa x &) leaves the terminal alone: changing
    // its mode from there would stop the run.
    if (!in_foreground()) return;
    static const bool exit_hook = std::atexit(restore_mode) == 0;
    (void)exit_hook;
    struct sigaction act {};
    act.sa_handler = restore_and_reraise;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < SIGNALS; ++i) ::sigaction(restored_signals[i], &act, &saved_actions[i]);
    handlers_installed = true;
    key_mode = saved_mode;
    key_mode.c_lflag &= tcflag_t(~(ICANON | ECHO));
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    mode_changed = 1;
    // TCSANOW, not TCSAFLUSH: keys typed already must stay for the test.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &key_mode) != 0) {
        mode_changed = 0;
        for (int i = 0; i < SIGNALS; ++i) ::sigaction(restored_signals[i], &saved_actions[i], nullptr);
        handlers_installed = false;
    }
}

KeyboardMode::~KeyboardMode() {
    if (!handlers_installed) return;
    handlers_installed = false;
    restore_mode();
    for (int i = 0; i < SIGNALS; ++i) ::sigaction(restored_signals[i], &saved_actions[i], nullptr);
}

}  // namespace tg
