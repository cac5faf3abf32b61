/*
 * Wraps libsodium for the console's secrets: slow salted hashes for passwords, random tokens, a
 * plain digest for storing tokens, and a token comparison. The functions that hash or draw random
 * bytes first make sure that the library is started, so callers need no set-up call.
 */
#include "site/console/passwords.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace tarquel::site {

namespace {

// Repeated calls are fine: sodium_init returns 1 when already started, and only a negative result
// is a failure.
void start_sodium() {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

std::string hex(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex also writes a terminating null, hence the extra byte, dropped again below.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), data, size);
    text.pop_back();
    return text;
}

} // namespace

// Each call draws a new salt, so equal passwords give different strings; check them with
// password_matches, not by comparing.
std::string hash_password(const std::string& password) {
    start_sodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("the password hash cannot be made (out of memory)");
    return hash;
}

bool password_matches(const std::string& hash, const std::string& password) {
    start_sodium();
    // A genuine hash fits in crypto_pwhash_STRBYTES including its null.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string random_token(std::size_t bytes) {
    start_sodium();
    std::vector<unsigned char> data(bytes);
    randombytes_buf(data.data(), data.size());
    return hex(data.data(), data.size());
}

std::string token_hash(const std::string& text) {
    start_sodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return hex(digest, sizeof digest);
}

} // namespace tarquel::site

namespace tarquel::site {

// Two empty tokens do not match, so a missing token cannot pass for another missing one.
// sodium_memcmp needs equal lengths, hence the size check first.
bool same_token(const std::string& a, const std::string& b) {
    return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace tarquel::site
