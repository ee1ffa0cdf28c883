#pragma once

#include <cstdint>
#include <numeric>

namespace Vyr {

/// Integer arithmetic for rates and times.
class Math {
public:
    /// value * numerator / denominator, rounded down; the product cannot overflow. The denominator must not be 0.
    static constexpr uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator)
    {
        __extension__ using Wide = unsigned __int128;
        return static_cast<uint64_t>(Wide{value} * numerator / denominator);
    }

    /// 0/n becomes 0/1; 0/0 stays as it is.
    static constexpr void ReduceFraction(uint64_t& numerator, uint64_t& denominator)
    {
        if (uint64_t const divisor = std::gcd(numerator, denominator); divisor != 0) {
            numerator /= divisor;
            denominator /= divisor;
        }
    }

    static constexpr uint64_t AbsDiff(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
};

} // namespace Vyr
