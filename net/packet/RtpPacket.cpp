#include <vyr/net/packet/RtpPacket.h>

#include "net/packet/Xor.h"
#include <vyr/net/packet/FecPacket.h>

namespace Vyr {

RtpPacket::RtpPacket(FecPacket const& fec) : RtpPacket(Allocate(fec.GetPayloadSize()))
{
    SetPayloadType(fec.GetPayloadType());
    SetTimestamp(fec.GetTimestamp());
    std::ranges::copy(fec.GetPayload(), At(FIXED_HEADER_SIZE));
}

RtpPacket::~RtpPacket() = default;

RtpPacket RtpPacket::Allocate(size_t payloadSize)
{
    RtpPacket packet(ByteSlice(FIXED_HEADER_SIZE + payloadSize));
    std::fill_n(packet.At(0), FIXED_HEADER_SIZE, 0);
    packet.SetDefaults();
    return packet;
}

ByteSlice RtpPacket::GetExtensionData() const
{
    if (!HasExtension() || !IsValid())
        return {};
    size_t const begin = GetExtensionOffset() + EXTENSION_HEADER_SIZE;
    return m_Data.Sub(begin, GetHeaderSize() - begin);
}

void RtpPacket::SetExtension(uint16_t id, ByteView data)
{
    size_t const offset = GetExtensionOffset();
    size_t const begin = offset + EXTENSION_HEADER_SIZE;
    if (begin > m_Data.size())
        return;
    size_t const words = CalculateExtensionDataLen(data);
    m_Data[0] |= EXTENSION;
    StoreBe16(At(offset), id);
    StoreBe16(At(offset + 2), words);
    if (begin + 4 * words <= m_Data.size())
        std::fill(std::copy(data.begin(), data.end(), At(begin)), At(begin + 4 * words), 0);
}

ByteSlice RtpPacket::GetPayload() const
{
    ByteSlice payload = m_Data.Sub(GetHeaderSize());
    if (IsPadding() && !payload.empty()) {
        size_t const padding = payload[payload.size() - 1];
        if (padding <= payload.size())
            payload.Shrink(payload.size() - padding);
    }
    return payload;
}

RtpPacket& RtpPacket::operator^=(RtpPacket const& other)
{
    XorInto(GetPaddedPayload(), other.GetPaddedPayload());
    SetPayloadType(GetPayloadType() ^ other.GetPayloadType());
    SetTimestamp(GetTimestamp() ^ other.GetTimestamp());
    return *this;
}

} // namespace Vyr
