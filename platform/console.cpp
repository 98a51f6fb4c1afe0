#include "platform/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tg {

std::string progress_text(int copy, int total) {
    char text[32];
    std::snprintf(text, sizeof text, "%3d of %d", copy, total);
    return text;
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

// FIONREAD counts the unread bytes of a terminal, a pipe or a regular file
// alike. An input it does not apply to (/dev/null, a closed input) can never
// hold a key, so it is not asked again.
bool TerminalConsole::key_waiting() {
    if (no_keyboard_) return false;
    int unread = 0;
    if (::ioctl(STDIN_FILENO, FIONREAD, &unread) != 0) {
        no_keyboard_ = true;
        return false;
    }
    return unread > 0;
}

void TerminalConsole::show_progress(int copy, int total) {
    const std::string text = progress_text(copy, total);
    if (stdout_is_terminal()) {
        screen_write("\033[7;64H" + text);
    } else {
        // A log of lines: left to the stdio buffer, which the end of the run flushes.
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
    }
}

void wait_for_enter() {
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

void step_back_two_lines() { screen_write("\033[2F\n"); }

namespace {

struct termios saved_mode;
volatile std::sig_atomic_t mode_changed = 0;
constexpr int restored_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved_actions[3];

void restore_mode() {
    if (mode_changed) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        mode_changed = 0;
    }
}

void restore_and_reraise(int sig) {
    restore_mode();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

KeyboardMode::KeyboardMode() {
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
    // A run in the background (escpa x &) leaves the terminal alone: changing
    // its mode from there would stop the run.
    if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    static const bool exit_hook = std::atexit(restore_mode) == 0;
    (void)exit_hook;
    struct sigaction act {};
    act.sa_handler = restore_and_reraise;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < 3; ++i) ::sigaction(restored_signals[i], &act, &saved_actions[i]);
    struct termios raw = saved_mode;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    mode_changed = 1;
    // TCSANOW, not TCSAFLUSH: keys typed already must stay for the test.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        mode_changed = 0;
        for (int i = 0; i < 3; ++i) ::sigaction(restored_signals[i], &saved_actions[i], nullptr);
    }
}

KeyboardMode::~KeyboardMode() {
    if (!mode_changed) return;
    restore_mode();
    for (int i = 0; i < 3; ++i) ::sigaction(restored_signals[i], &saved_actions[i], nullptr);
}

}  // namespace tg
