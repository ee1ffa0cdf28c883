#include <vyr/net/packet/FecPacket.h>

#include "net/packet/Xor.h"

namespace Vyr {

FecPacket::~FecPacket() = default;

void FecPacket::SetDefaults()
{
    m_Data[4] |= 0x80;   // E
    StoreBe24(At(5), 0); // mask
    m_Data[12] &= 0x40;  // all but D
    m_Data[15] = 0;      // SNBase extension
}

uint32_t FecPacket::GetAssociatedSeqNum(size_t index) const
{
    size_t const last = std::max<size_t>(GetNumberAssociated(), 1) - 1;
    return static_cast<uint32_t>(GetSequenceNumBase() + std::min(index, last) * GetOffset());
}

FecPacket& FecPacket::operator^=(RtpPacket const& media)
{
    Add(media.GetPaddedPayload(), media.GetPayloadSize(), media.GetPayloadType(), media.GetTimestamp());
    return *this;
}

FecPacket& FecPacket::operator^=(FecPacket const& other)
{
    Add(other.GetPayload(), other.GetLength(), other.GetPayloadType(), other.GetTimestamp());
    return *this;
}

void FecPacket::Add(ByteView payload, size_t length, uint8_t payloadType, uint32_t timestamp)
{
    XorInto({At(HEADER_SIZE), GetPayloadSize()}, payload);
    SetLength(static_cast<uint16_t>(GetLength() ^ length));
    SetPayloadType(GetPayloadType() ^ payloadType);
    SetTimestamp(GetTimestamp() ^ timestamp);
}

} // namespace Vyr
