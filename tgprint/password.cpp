#include "tgprint/password.h"

#include <arpa/inet.h>
#include <crypt.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "tgprint/sender.h"

namespace tg {

namespace {

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// ---- the hash

// The system's yescrypt (libxcrypt): salted and slow on purpose, so that a
// hash read from the state file costs a guesser dearly for each guess.
constexpr const char* YESCRYPT = "$y$";

// Each hash takes yescrypt's 16 MB for a moment: only a few at once.
std::counting_semaphore<4> hashing(4);

// `password` hashed with `setting` (a salt made for it, or a whole stored
// hash, whose salt and cost are taken); "" when the system cannot.
std::string crypted(const std::string& password, const char* setting) {
    const auto data = std::make_unique<crypt_data>();  // 32 KB: not on a client thread's stack
    hashing.acquire();
    const char* out = crypt_r(password.c_str(), setting, data.get());
    hashing.release();
    if (!out || out[0] == '*') return {};  // the failure tokens "*0" and "*1"
    return out;
}

// The older hash, "NONCE~SHA256(NONCE:PASSWORD)" in hexadecimal, still
// checked so that a server upgraded keeps its password. (PAPPL 1.3's own
// check of it takes the whole stored hash for the nonce and then compares
// only its prefix, so that any password would pass; the check is made here
// as the hash is made.)
std::string old_hash(const std::string& nonce, const std::string& password) {
    const std::string text = nonce + ":" + password;
    unsigned char sum[32];
    char hex[65];
    if (cupsHashData("sha2-256", text.data(), text.size(), sum, sizeof sum) < 0) return {};
    return cupsHashString(sum, sizeof sum, hex, sizeof hex);
}

// ---- guesses

// A few wrong guesses cost nothing; then each waits before it is checked,
// from one unit doubling to the longest; after BLOCK_AFTER wrong ones every
// guess is refused unchecked for BLOCK_UNITS. Once that is over, a guess is
// checked at once, and a wrong one blocks again. A unit is a second: ten
// guesses then take a minute, and each ten more a quarter of an hour.
constexpr int FREE_GUESSES = 3, BLOCK_AFTER = 10;
constexpr long LONGEST_WAIT_UNITS = 16, BLOCK_UNITS = 900;
// Threads asleep at once over guesses; past these a guess that would wait
// is refused at once, so that guessers cannot hold the server's threads.
constexpr int SLEEPERS_AT_MOST = 8;
// Addresses remembered; the idle are forgotten first.
constexpr std::size_t GUESSERS_AT_MOST = 4096;

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds unit() {
    const char* set = std::getenv("TGPRINT_GUESS_UNIT_MS");
    const long ms = set ? std::strtol(set, nullptr, 10) : 0;
    return std::chrono::milliseconds(ms > 0 && ms <= 60000 ? ms : 1000);
}

struct Guesses {
    int wrong = 0;    // since the last right one
    int pending = 0;  // being checked or waiting
    long refused = 0; // unchecked, in this block
    Clock::time_point last{}, blocked_until{};
};

std::mutex guesses_lock;
std::map<std::string, Guesses> guessers;
int sleepers = 0;

// Who guesses: an IPv4 address, or an IPv6 address's /64, which one
// machine commonly has whole.
std::string guesser(const std::string& address) {
    in6_addr a6{};
    if (::inet_pton(AF_INET6, address.c_str(), &a6) != 1) return address;
    for (int i = 8; i < 16; ++i) a6.s6_addr[i] = 0;
    char text[INET6_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET6, &a6, text, sizeof text);
    return std::string(text) + "/64";
}

// The wait before a guess after `wrong` wrong ones (those still being
// checked counted as wrong).
long wait_units(int wrong) {
    if (wrong < FREE_GUESSES) return 0;
    return std::min(LONGEST_WAIT_UNITS, 1L << std::min(wrong - FREE_GUESSES, 30));
}

// Forgets guessers with nothing pending, no block and no guess for a block's time.
void forget_idle_locked(Clock::time_point now, std::chrono::milliseconds block) {
    if (guessers.size() < GUESSERS_AT_MOST) return;
    for (auto g = guessers.begin(); g != guessers.end();) {
        const bool idle = g->second.pending == 0 && g->second.blocked_until <= now && now - g->second.last > block;
        g = idle ? guessers.erase(g) : std::next(g);
    }
}

// What became of a guess, for the log.
struct Verdict {
    PasswordCheck check = PasswordCheck::Slowed;
    bool blocked_now = false;  // this wrong guess began a block
    long refused = 0;          // the guesser's unchecked ones in this block, this one too
    std::string who;
};

Verdict guess(const std::string& address, const std::string& stored, const std::string& given) {
    Verdict verdict;
    verdict.who = guesser(address);
    const std::chrono::milliseconds step = unit(), block = step * BLOCK_UNITS;
    long wait = 0;
    {
        const std::lock_guard hold(guesses_lock);
        const Clock::time_point now = Clock::now();
        forget_idle_locked(now, block);
        if (!guessers.contains(verdict.who) && guessers.size() >= GUESSERS_AT_MOST) return verdict;
        Guesses& g = guessers[verdict.who];
        g.last = now;
        if (g.blocked_until > now) {
            verdict.refused = ++g.refused;
            return verdict;
        }
        // After a block, one guess at a time is checked at once.
        const bool after_block = g.wrong >= BLOCK_AFTER;
        wait = after_block ? 0 : wait_units(g.wrong + g.pending);
        if ((after_block && g.pending > 0) || (wait > 0 && sleepers >= SLEEPERS_AT_MOST)) {
            verdict.refused = ++g.refused;
            return verdict;
        }
        if (wait > 0) ++sleepers;
        ++g.pending;
    }
    if (wait > 0) std::this_thread::sleep_for(step * wait);
    const bool right = password_matches(stored, given);
    const std::lock_guard hold(guesses_lock);
    if (wait > 0) --sleepers;
    Guesses& g = guessers[verdict.who];
    --g.pending;
    if (right) {
        g.wrong = 0;
        verdict.check = PasswordCheck::Right;
        return verdict;
    }
    verdict.check = PasswordCheck::Wrong;
    if (++g.wrong >= BLOCK_AFTER && g.blocked_until <= Clock::now()) {
        g.blocked_until = Clock::now() + block;
        g.refused = 0;
        verdict.blocked_now = true;
    }
    return verdict;
}

bool power_of_ten(long n) {
    while (n >= 10 && n % 10 == 0) n /= 10;
    return n == 1;
}

}  // namespace

bool password_matches(const std::string& stored, const std::string& password) {
    if (password.empty() || stored.empty()) return false;
    if (stored[0] == '$') {
        const std::string sum = crypted(password, stored.c_str());
        return !sum.empty() && same_text(sum, stored);
    }
    const std::size_t tilde = stored.find('~');
    if (tilde == std::string::npos) return false;
    const std::string sum = old_hash(stored.substr(0, tilde), password);
    return !sum.empty() && same_text(stored.substr(tilde + 1), sum);
}

std::string password_hash(const std::string& password) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // The salt's random bytes from the system (no bytes given); the default cost.
    if (!crypt_gensalt_rn(YESCRYPT, 0, nullptr, 0, salt, sizeof salt)) return {};
    return crypted(password, salt);
}

bool password_hash_is_old(const std::string& stored) { return !stored.empty() && stored[0] != '$'; }

PasswordCheck check_password(const std::string& address, const std::string& stored, const std::string& given) {
    return guess(address, stored, given).check;
}

namespace {

// Wrong guesses are logged, and refusals now and then: a guesser refused at
// once could otherwise fill the log.
template <typename Log>
void log_verdict(const Verdict& verdict, Log&& log) {
    const std::string& who = verdict.who;
    if (verdict.check == PasswordCheck::Wrong) {
        log(PAPPL_LOGLEVEL_WARN, "A wrong password for administration from " + who + ".");
        if (verdict.blocked_now) {
            log(PAPPL_LOGLEVEL_WARN, "Passwords from " + who + " are refused unchecked for " +
                                         std::to_string((unit() * BLOCK_UNITS).count() / 1000) + " seconds after " + std::to_string(BLOCK_AFTER) +
                                         " wrong ones.");
        }
    } else if (verdict.check == PasswordCheck::Slowed && power_of_ten(std::max(verdict.refused, 1L))) {
        log(PAPPL_LOGLEVEL_WARN, std::to_string(std::max(verdict.refused, 1L)) + " password guess" + (verdict.refused > 1 ? "es" : "") + " from " +
                                     who + " refused unchecked: too many wrong ones, or too many waiting.");
    }
}

}  // namespace

PasswordCheck check_password(pappl_system_t* system, const std::string& address, const std::string& stored, const std::string& given) {
    const Verdict verdict = guess(address, stored, given);
    log_verdict(verdict, [&](pappl_loglevel_t level, const std::string& line) { papplLog(system, level, "%s", line.c_str()); });
    return verdict.check;
}

PasswordCheck check_password(pappl_client_t* client, const std::string& stored, const std::string& given) {
    const Verdict verdict = guess(client_address(client), stored, given);
    log_verdict(verdict, [&](pappl_loglevel_t level, const std::string& line) { papplLogClient(client, level, "%s", line.c_str()); });
    if (verdict.check == PasswordCheck::Right && password_hash_is_old(stored)) {
        if (const std::string hash = password_hash(given); !hash.empty()) {
            papplSystemSetPassword(papplClientGetSystem(client), hash.c_str());
            papplLogClient(client, PAPPL_LOGLEVEL_INFO, "The password is now kept as a yescrypt hash.");
        }
    }
    return verdict.check;
}

}  // namespace tg
