#include "tgprint/password.h"

#include <pappl/pappl.h>

#include <cstdio>

namespace tg {

namespace {

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// A password hash as the Security page stores it: "NONCE~SHA256(NONCE:PASSWORD)"
// in hexadecimal. PAPPL 1.3's own check takes the whole stored hash for the
// nonce and then compares only its prefix, so that any password would pass;
// the check is made here as the hash is made.
std::string hashed(const std::string& nonce, const std::string& password) {
    const std::string text = nonce + ":" + password;
    unsigned char sum[32];
    char hex[65];
    if (cupsHashData("sha2-256", text.data(), text.size(), sum, sizeof sum) < 0) return {};
    return cupsHashString(sum, sizeof sum, hex, sizeof hex);
}

}  // namespace

bool password_matches(const std::string& stored, const std::string& password) {
    const std::size_t tilde = stored.find('~');
    if (tilde == std::string::npos || password.empty()) return false;
    const std::string sum = hashed(stored.substr(0, tilde), password);
    return !sum.empty() && same_text(stored.substr(tilde + 1), sum);
}

std::string password_hash(const std::string& password) {
    char nonce[17];
    std::snprintf(nonce, sizeof nonce, "%08x%08x", papplGetRand(), papplGetRand());
    return std::string(nonce) + "~" + hashed(nonce, password);
}


PasswordCheck check_password(const std::string&, const std::string& stored, const std::string& given) {
    return password_matches(stored, given) ? PasswordCheck::Right : PasswordCheck::Wrong;
}

}  // namespace tg
