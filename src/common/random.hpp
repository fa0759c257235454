#pragma once
// Uniform random numbers from the operating system's strong source.
#include <cstdint>

namespace taruvo::random {

// A number in [0, upper), upper > 0.
uint32_t uniform(uint32_t upper);

}  // namespace taruvo::random
