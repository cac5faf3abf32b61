#pragma once
// Passwords of the console's accounts, kept only as Argon2id hashes (libsodium's string form,
// which holds its salt and its costs).
#include <string>

namespace tarquel::site {

// Raises std::runtime_error when libsodium cannot start or the hash cannot be made (out of
// memory).
std::string hash_password(const std::string& password);

// False for a wrong password and for a hash that is not one of libsodium's.
bool password_matches(const std::string& hash, const std::string& password);

// `bytes` random bytes from the system's generator, as lower-case hexadecimal.
std::string random_token(std::size_t bytes);

// SHA-256 of `text` as lower-case hexadecimal: how session tokens are kept.
std::string token_hash(const std::string& text);

} // namespace tarquel::site

namespace tarquel::site {

// Compares two tokens in time that does not depend on where they differ.
bool same_token(const std::string& a, const std::string& b);

} // namespace tarquel::site
