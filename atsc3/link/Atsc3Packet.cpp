/*
 * Splits a link layer packet into header fields and a payload slice. The constructor fills
 * m_Header first, because the size helpers it then calls read their lengths from there.
 */
#include <vyr/atsc3/link/Atsc3Packet.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

constexpr size_t BASE_HEADER_SIZE = 2;
constexpr size_t SIGNALLING_HEADER_SIZE = 5;
constexpr unsigned LENGTH_BITS = 11;
constexpr uint8_t SIGNALLING_TYPE_LMT = 1;

} // namespace

// A/330, 5.1
Atsc3Packet::Atsc3Packet(ByteSlice const& data) : m_Data(data)
{
    m_Header.packetType = GetByte(0) >> 5;
    m_Header.payloadConfiguration = GetByte(0) & 0x10;
    m_Header.mode = GetByte(0) & 0x08;
    m_Header.length = static_cast<uint16_t>((GetByte(0) & 0x07) << 8 | GetByte(1));
    m_Header.additional = m_Header.HasAdditionalHeader() ? GetByte(2) : 0;

    // Capped so that the pointer formed from it stays within the data of a short packet.
    size_t const position = std::min(GetAdditionalHeaderEnd(), m_Data.size());
    m_Payload = m_Data.Sub(position + GetOtherHeaderLength(&m_Header, m_Data.data() + position), GetPayloadSize());
}

size_t Atsc3Packet::GetPayloadSize() const
{
    // The additional header gives the bits above the 11 of length: with mode set and no
    // concatenation, 0x08 >> 3 is 1, which adds 2048.
    size_t const lengthMsb = m_Header.mode ? m_Header.additional >> (m_Header.IsConcatenation() ? 4 : 3) : 0;
    return lengthMsb << LENGTH_BITS | m_Header.length;
}

size_t Atsc3Packet::GetAdditionalHeaderEnd() const
{
    if (!m_Header.IsConcatenation())
        return BASE_HEADER_SIZE + m_Header.HasAdditionalHeader();

    // count + 2 packets, each but the last with a 12-bit component_length
    size_t const lengthCount = (m_Header.additional >> 1 & 0x07) + 1;
    // Rounded up to whole bytes: one length takes 12 bits, so 2 bytes; two take 24, so 3.
    return BASE_HEADER_SIZE + 1 + (lengthCount * 12 + 7) / 8;
}

size_t Atsc3Packet::GetOtherHeaderLength(Atsc3Data_t const* header, unsigned char const* position) const
{
    if (header->packetType != TYPE_IPV4 && header->packetType != TYPE_SIGNALLING) {
        Qen::MyPrintf("%s()-%d: Unsupport type(%d).", __func__, __LINE__, header->packetType);
        return 0;
    }

    size_t length = header->packetType == TYPE_SIGNALLING ? SIGNALLING_HEADER_SIZE : 0;
    if (header->IsConcatenation())
        return length + (header->additional & 0x01); // SIF
    if (!header->HasAdditionalHeader())
        return length;

    if (header->additional & 0x02) // SIF
        ++length;
    if (header->additional & 0x01) { // HEF
        // The pointer becomes an index again for GetByte; the 1 steps over the extension type. A
        // value of 3 adds 2 + 3 + 1 = 6 bytes.
        size_t const extensionLengthMinus1 = GetByte(static_cast<size_t>(position - m_Data.data()) + length + 1);
        length += 2 + extensionLengthMinus1 + 1;
    }
    return length;
}

bool Atsc3Packet::LmtExists() const
{
    return m_Header.packetType == TYPE_SIGNALLING && GetByte(GetAdditionalHeaderEnd()) == SIGNALLING_TYPE_LMT;
}

} // namespace Vyr
