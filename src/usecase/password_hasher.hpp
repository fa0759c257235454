#pragma once
// Argon2id work kept off the request threads. Each hash or verification costs
// a few hundred milliseconds of one core, so it runs on a small pool of its
// own; a login that finds the pool full is refused at once instead of holding
// a request thread while it waits in line.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/error.hpp"

namespace taruvo::usecase {

// Said when the hashing pool is full; the handler answers 503.
using taruvo::kServerBusy;

class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
    // Whether the typed password matches the Argon2id hash. With no hash (no
    // such account) the password is checked against a dummy hash made at
    // start with the same parameters, so an unknown name costs what a known
    // one costs; the answer is then always false. Unavailable when busy and
    // no place came within `patience`.
    virtual Result<bool> Verify(const std::optional<std::string>& stored_hash, const std::string& typed,
                                std::chrono::milliseconds patience = {}) = 0;
    // A fresh Argon2id hash of the password. Unavailable when busy.
    virtual Result<std::string> Hash(const std::string& password) = 0;
};

// `workers` hashing threads; at most `capacity` callers hashing or waiting
// for a place at once, the rest refused with kServerBusy.
std::shared_ptr<PasswordHasher> NewPooledPasswordHasher(unsigned workers, unsigned capacity);

}  // namespace taruvo::usecase
