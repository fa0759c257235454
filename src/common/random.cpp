/*
 * Draws uniform random numbers below a bound from libsodium, initialising it first.
 */
#include "common/random.hpp"

#include <sodium.h>

#include "common/crypto.hpp"

namespace taruvo::random {

uint32_t uniform(uint32_t upper) {
    crypto::init();
    return randombytes_uniform(upper);
}

}  // namespace taruvo::random
