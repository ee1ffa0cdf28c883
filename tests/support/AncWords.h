#pragma once

#include "support/Bytes.h"

#include <vyr/anc/core/AncPacket.h>
#include <vyr/foundation/bits/FieldReader.h>

#include <bit>
#include <stdexcept>

namespace Vyr::Test {

/// The 8-bit values of a packet's user data words. Throws when a word is missing or has the wrong parity.
inline Bytes AncPayload(AncPacket_t const& packet)
{
    Bytes payload;
    FieldReader reader(packet.userDataWords);
    while (payload.size() < packet.dataCount) {
        auto const word = reader.Bits<unsigned>(10);
        if (std::popcount(word & 0x1FF) % 2 != 0 || (word >> 9) == (word >> 8 & 1))
            throw std::runtime_error("bad user data word");
        payload.push_back(static_cast<unsigned char>(word));
    }
    return payload;
}

} // namespace Vyr::Test
