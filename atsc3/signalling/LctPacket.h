#pragma once

#include <vyr/net/packet/UdpDatagram.h>

#include <optional>

namespace Vyr {

/// An ALC/LCT packet (RFC 5651) as ROUTE sends it, with 32-bit CCI, TSI and TOI.
struct LctPacket_t {
    bool isSource = false; ///< as opposed to a repair packet
    uint32_t tsi = 0;
    /// The top bit of the TOI, which in signalling marks a compressed object.
    bool isCompressed = false;
    uint32_t toi = 0;
    /// Where `data` begins in the object: the FEC payload ID that A/331 gives source packets.
    uint32_t startOffset = 0;
    /// The object's bytes, behind the header and the start offset.
    ByteSlice data;
};

/// Nothing for a datagram that ends within the header.
inline std::optional<LctPacket_t> ReadLctPacket(UdpDatagram const& datagram)
{
    constexpr size_t TSI_END = 12;
    constexpr size_t TOI_END = 16;
    constexpr size_t START_OFFSET_SIZE = 4;

    ByteSlice payload = datagram.GetPayload();
    if (payload.size() < TSI_END)
        return std::nullopt;
    size_t const dataStart = 4 * size_t{payload[2]} + START_OFFSET_SIZE;
    if (payload.size() < dataStart)
        return std::nullopt;

    LctPacket_t packet;
    packet.isSource = (payload[0] & 0x03) == 0x02;
    packet.tsi = LoadBe32(&payload[8]);
    packet.isCompressed = payload.size() > TSI_END && (payload[TSI_END] & 0x80);
    if (dataStart >= TOI_END + START_OFFSET_SIZE) {
        packet.toi = LoadBe32(&payload[TSI_END]);
        packet.startOffset = LoadBe32(&payload[dataStart - START_OFFSET_SIZE]);
    }
    payload.Skip(dataStart);
    packet.data = std::move(payload);
    return packet;
}

} // namespace Vyr
