#pragma once

#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// FNV-1a, by which a packet or piece is told from a copy of it. Never 0, which may stand for none.
inline uint64_t Digest(ByteView data)
{
    uint64_t hash = 0xCBF2'9CE4'8422'2325;
    for (unsigned char const byte : data)
        hash = (hash ^ byte) * 0x0100'0000'01B3;
    return hash != 0 ? hash : 1;
}

} // namespace Vyr
