#include "tgprint/watchdog.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace tg {

namespace {

using Clock = std::chrono::steady_clock;

// How long the main loop may be silent, and how long a server asked to end
// may take to finish the job in hand.
std::chrono::seconds silence() {
    const char* set = std::getenv("TGPRINT_WATCHDOG_SECONDS");  // for finding what hung, under a debugger
    return std::chrono::seconds(set && std::atoi(set) > 0 ? std::atoi(set) : 30);
}
constexpr auto ENDING = std::chrono::seconds(10);

std::atomic<Clock::rep> last_tick{0};
std::atomic<Clock::rep> asked_to_end{0};
struct sigaction framework_handler {};

Clock::rep now() { return Clock::now().time_since_epoch().count(); }

void note_sigterm(int signal) {
    Clock::rep none = 0;
    asked_to_end.compare_exchange_strong(none, now());
    if (framework_handler.sa_handler != SIG_DFL && framework_handler.sa_handler != SIG_IGN) framework_handler.sa_handler(signal);
}

// The framework sets its own handler when its loop starts; ours goes in
// front of it, once.
void stand_before_framework_handler() {
    struct sigaction ours {};
    ours.sa_handler = note_sigterm;
    sigemptyset(&ours.sa_mask);
    ::sigaction(SIGTERM, &ours, &framework_handler);
}

void end_now(const char* why) {
    const int unused = std::fprintf(stderr, "tgprint: %s; ending so that the server is started again.\n", why);
    (void)unused;
    std::_Exit(EXIT_FAILURE);
}

void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Clock::rep tick = last_tick.load(), asked = asked_to_end.load(), at = now();
        if (tick != 0 && Clock::duration(at - tick) > silence()) end_now("the main loop stopped answering");
        if (asked != 0 && Clock::duration(at - asked) > ENDING) end_now("asked to end, the server did not finish in time");
    }
}

}  // namespace

bool server_asked_to_end() { return asked_to_end.load() != 0; }

void watch_main_loop(pappl_system_t* system) {
    // First at the main loop's first turn, right after the framework set its
    // own handler, then every second.
    papplSystemAddTimerCallback(
        system, std::time(nullptr), 1,
        [](pappl_system_t*, void*) {
            if (last_tick.exchange(now()) == 0) stand_before_framework_handler();
            return true;
        },
        nullptr);
    std::thread(watch).detach();
}

}  // namespace tg
