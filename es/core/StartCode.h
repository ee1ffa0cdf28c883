#pragma once

#include <algorithm>
#include <cstddef>

namespace Vyr {

inline constexpr size_t START_CODE_PREFIX_SIZE = 3;

/// Whether the 01 of a 00 00 01 lies in the block. Without a branch, so that the compiler vectorises it.
template <size_t SIZE>
bool EndsStartCodePrefix(unsigned char const* block)
{
    unsigned char least = 0xFF;
#pragma GCC unroll 4
    for (unsigned char const* byte = block; byte != block + SIZE; ++byte)
        least = std::min<unsigned char>(least, byte[-2] | byte[-1] | (byte[0] ^ 1));
    return least == 0;
}

/// The position of the first 00 00 01 whose 01 lies from `from` up to `size`; `size` when there is none.
inline size_t FindStartCodePrefix(unsigned char const* data, size_t from, size_t size)
{
    // Coded data has a 01 in every other transport packet, and a search that stops at each runs at half the speed.
    constexpr size_t BLOCK_SIZE = 64;
    size_t position = std::max<size_t>(from, 2);
    if (position + BLOCK_SIZE <= size) {
        size_t const lastBlock = size - BLOCK_SIZE; // overlaps the one before
        while (position < size && !EndsStartCodePrefix<BLOCK_SIZE>(data + std::min(position, lastBlock)))
            position += BLOCK_SIZE;
    }
    for (; position < size; ++position) {
        if (EndsStartCodePrefix<1>(data + position))
            return position - 2;
    }
    return size;
}

/// Where the start code begins whose 00 00 01 lies at the position.
inline size_t IncludeZeroByte(unsigned char const* data, size_t prefixOffset)
{
    return prefixOffset > 0 && data[prefixOffset - 1] == 0 ? prefixOffset - 1 : prefixOffset;
}

} // namespace Vyr
