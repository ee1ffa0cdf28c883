#pragma once

#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// XORs `source` into `target` over the length of the shorter. The compiler makes this a vector loop.
inline void XorInto(std::span<unsigned char> target, ByteView source)
{
    size_t const size = std::min(target.size(), source.size());
    for (size_t i = 0; i < size; ++i)
        target[i] ^= source[i];
}

} // namespace Vyr
