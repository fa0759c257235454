/*
 * Wraps libsodium for random bytes and tokens, SHA-256 digests, length-aware comparison and
 * Argon2id password hashes. The functions that draw randomness or hash passwords call init first,
 * so they work even when the caller did not call it; sha256_hex and constant_time_equals do not
 * call it.
 */
#include "common/crypto.hpp"

#include <sodium.h>

#include <stdexcept>

namespace taruvo::crypto {

void init() {
    // sodium_init returns 0 on its first success and 1 when already initialised, and only a
    // negative result is a failure, so repeated calls are harmless.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string random_bytes(size_t count) {
    init();
    std::string out(count, '\0');
    randombytes_buf(out.data(), count);
    return out;
}

namespace {
std::string to_hex(const unsigned char* data, size_t size) {
    // There is room for two hex digits per byte plus the terminator that sodium_bin2hex writes;
    // the terminator is then dropped, so 32 bytes give exactly 64 characters.
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, size);
    out.pop_back();
    return out;
}
}  // namespace

std::string random_token() {
    std::string bytes = random_bytes(32);
    return to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string sha256_hex(std::string_view data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return to_hex(digest, sizeof digest);
}

bool constant_time_equals(std::string_view a, std::string_view b) {
    // Lengths are compared openly; the contents without an early exit.
    if (a.size() != b.size()) {
        // Same work as a real comparison, so the time tells nothing more.
        [[maybe_unused]] volatile int same_cost = sodium_memcmp(a.data(), a.data(), a.size());
        return false;
    }
    // Two empty views count as equal without calling sodium_memcmp.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hash_password(std::string_view password) {
    init();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return out;
}

bool is_password_hash(std::string_view stored) { return stored.starts_with("$argon2id$"); }

bool verify_password_hash(std::string_view stored_hash, std::string_view password) {
    init();
    std::string hash(stored_hash);  // needs a terminated string
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace taruvo::crypto
