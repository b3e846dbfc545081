#pragma once

#include <cstdint>
#include <limits>

namespace qm {

// Sizes worked out from counts read from a file saturate instead of wrapping around, so that a huge
// count can never pass a size check as a small size.
inline std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return a != 0 && b > max / a ? max : a * b;
}

inline std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    return b > max - a ? max : a + b;
}

} // namespace qm
