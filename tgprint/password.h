// The web interface's password: how it is stored, checked and guessed at.
#pragma once

#include <string>

namespace tg {

// Whether `password` is the one whose hash is `stored`, and a new hash to
// store for `password`.
bool password_matches(const std::string& stored, const std::string& password);
std::string password_hash(const std::string& password);

enum class PasswordCheck { Right, Wrong, Slowed };

// `given` checked against `stored` for a client at `address`; guesses from
// one address are slowed and, after many, refused for a while (Slowed).
PasswordCheck check_password(const std::string& address, const std::string& stored, const std::string& given);

}  // namespace tg
