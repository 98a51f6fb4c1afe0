// The text screen and the keyboard: standard output and standard input.
#pragma once

#include <string>
#include <string_view>

namespace tg {

// What a driver's copy loop asks of the console.
class Console {
public:
    virtual ~Console() = default;
    // True when a key is waiting; the key is never taken.
    virtual bool key_waiting() = 0;
    // The copy number right-aligned in three places, " of ", the total.
    virtual void show_progress(int copy, int total) = 0;
};

std::string progress_text(int copy, int total);

// The real console. Cursor sequences are written only when standard output
// is a terminal; elsewhere each progress display is a line of its own.
class TerminalConsole : public Console {
public:
    bool key_waiting() override;
    void show_progress(int copy, int total) override;

private:
    bool no_keyboard_ = false;
};

bool stdout_is_terminal();
void screen_write(std::string_view text);  // at the cursor, flushed
void screen_line(std::string_view text);   // the text and a line end

// Waits for ENTER: reads and drops one line of standard input (the end of
// input also ends the wait).
void wait_for_enter();
// Moves the cursor to column 1 two lines up, then writes a line end.
void step_back_two_lines();

// While it lives, a terminal on standard input gives each key at once,
// without echo, so the keyboard test sees a single key. The previous mode
// comes back on every way out: return, exception, exit and the signals
// INT, TERM, HUP and QUIT; a stop (TSTP) gives the terminal back until the
// run continues. Typed input is never flushed.
class KeyboardMode {
public:
    KeyboardMode();
    ~KeyboardMode();
    KeyboardMode(const KeyboardMode&) = delete;
    KeyboardMode& operator=(const KeyboardMode&) = delete;
};

}  // namespace tg
