#pragma once

#include <vyr/ts/packet/PesPacket.h>
#include <vyr/ts/packet/TsPacket.h>

#include <optional>

namespace Vyr {

/// A view of the PES header that starts in the packet, if it has a PTS and every time stamp it announces lies inside
/// both the header and the packet. The view does not keep the bytes alive.
inline std::optional<PesPacket> FindPesTimestamps(TsPacket const& packet)
{
    size_t const size = packet.GetPayloadSize();
    if (!packet.GetPayloadUnitStartIndicator() || size < PesPacket::FIXED_HEADER_SIZE)
        return std::nullopt;

    uint8_t* const payload = packet.GetTsPacketPointer() + TsPacket::SIZE - size;
    size_t const headerSize = PesPacket::FIXED_HEADER_SIZE + payload[PesPacket::FIXED_HEADER_SIZE - 1];
    PesPacket header(ByteSlice(payload, std::min(size, headerSize)));
    if (header.GetStartCodePrefix() != PesPacket::START_CODE_PREFIX ||
        header.GetStreamId() < PesPacket::StreamId_e::ProgramStreamMap || !header.HasPts() ||
        (header.GetPtsDtsFlags() == PesPacket::PtsDtsFlags_e::PtsAndDts && !header.HasDts()))
        return std::nullopt;
    return header;
}

} // namespace Vyr
