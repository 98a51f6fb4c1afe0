// The web interface's password: how it is stored, checked and guessed at.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace tg {

// Whether `password` is the one whose hash is `stored`, and a new hash to
// store for `password` (yescrypt, salted, slow on purpose; it fits PAPPL's
// 256 bytes). A hash of the older form "NONCE~SHA256HEX" is still checked,
// so that a server upgraded keeps its password.
bool password_matches(const std::string& stored, const std::string& password);
std::string password_hash(const std::string& password);
// Whether `stored` is of the older, fast form, to be hashed anew.
bool password_hash_is_old(const std::string& stored);

enum class PasswordCheck { Right, Wrong, Slowed };

// `given` checked against `stored` for a client at `address`. Guesses from
// one address (an IPv6 address's /64) are slowed: after a few wrong ones
// each waits longer before it is checked, and after more, every guess is
// refused unchecked for a while (Slowed). The waits are slept in the
// caller's thread; when too many threads wait already, the guess is
// refused at once (Slowed). TGPRINT_GUESS_UNIT_MS, when set, is the unit of
// every wait in milliseconds (1000 otherwise), for tests.
PasswordCheck check_password(const std::string& address, const std::string& stored, const std::string& given);

// The same, with wrong guesses and refusals logged in the system's log.
PasswordCheck check_password(pappl_system_t* system, const std::string& address, const std::string& stored, const std::string& given);

// The same for a web page's client, logged with the client; a password
// right under a hash of the older form is then stored anew (a page's
// callback holds none of the framework's locks, which storing takes).
PasswordCheck check_password(pappl_client_t* client, const std::string& stored, const std::string& given);

}  // namespace tg
