#pragma once

#include <array>
#include <cstdint>

namespace Vyr {

/// The byte with its bits in the opposite order, for what is sent least significant bit first.
inline uint8_t ReverseBits(uint8_t byte)
{
    static constexpr auto REVERSED = [] {
        std::array<uint8_t, 256> table{};
        for (unsigned value = 0; value < table.size(); ++value)
            for (unsigned bit = 0; bit < 8; ++bit)
                table[value] |= static_cast<uint8_t>((value >> bit & 1) << (7 - bit));
        return table;
    }();
    return REVERSED[byte];
}

} // namespace Vyr
