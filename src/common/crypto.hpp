#pragma once
// Randomness, hashing and password storage, all on libsodium.
#include <string>
#include <string_view>

namespace taruvo::crypto {

// Must run once before any other function here (main does it; the helpers
// call it again harmlessly).
void init();

std::string random_bytes(size_t count);
// A fresh 256-bit secret as 64 lower-case hex characters.
std::string random_token();
std::string sha256_hex(std::string_view data);
bool constant_time_equals(std::string_view a, std::string_view b);

// Argon2id in libsodium's self-describing text form ("$argon2id$...").
std::string hash_password(std::string_view password);
bool is_password_hash(std::string_view stored);
bool verify_password_hash(std::string_view stored_hash, std::string_view password);

}  // namespace taruvo::crypto
