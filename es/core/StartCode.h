#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Vyr {

inline constexpr size_t START_CODE_PREFIX_SIZE = 3;

/// The position of the first 00 00 01 whose 01 lies from `from` up to `size`; `size` when there is none.
inline size_t FindStartCodePrefix(unsigned char const* data, size_t from, size_t size)
{
    for (size_t position = std::max<size_t>(from, 2); position < size; position += START_CODE_PREFIX_SIZE) {
        auto const* const one = static_cast<unsigned char const*>(std::memchr(data + position, 1, size - position));
        if (!one)
            break;
        position = static_cast<size_t>(one - data);
        if ((one[-1] | one[-2]) == 0)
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
