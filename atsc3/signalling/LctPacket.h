#pragma once

#include <vyr/foundation/bits/FieldReader.h>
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
    /// The length of the whole object, where the sender gives it in this packet (0 where it does not).
    uint64_t transferLength = 0;
    /// The object's bytes, behind the header and the start offset.
    ByteSlice data;
};

/// The transfer length that the header extensions give, or 0: EXT_FTI of Compact No-Code FEC (RFC 5775 5.1,
/// RFC 5445 3.2.3), the form of source packets, and A/331's EXT_TOL in its 48-bit and 24-bit forms. Extensions of
/// other kinds are passed over.
inline uint64_t ReadTransferLength(ByteView extensions)
{
    constexpr uint8_t EXT_FTI = 64;
    constexpr uint8_t EXT_TOL_48 = 67;
    constexpr uint8_t EXT_TOL_24 = 194;
    constexpr uint8_t FIRST_FIXED_SIZE = 128; // from here on, HET and 24 bits of content

    FieldReader reader(extensions);
    while (reader.BytesLeft() >= 4) {
        uint8_t const het = reader.U8();
        if (het >= FIRST_FIXED_SIZE) {
            uint32_t const content = reader.U24();
            if (het == EXT_TOL_24)
                return content;
            continue;
        }
        uint8_t const hel = reader.U8(); // in 32-bit words, with HET and HEL
        FieldReader extension = reader.Sub(hel < 1 ? SIZE_MAX : 4 * size_t{hel} - 2);
        if ((het == EXT_FTI && hel >= 4) || (het == EXT_TOL_48 && hel >= 2))
            return extension.Ok() ? extension.Bits(48) : 0;
    }
    return 0;
}

/// Nothing for a datagram that ends within the header.
inline std::optional<LctPacket_t> ReadLctPacket(UdpDatagram const& datagram)
{
    constexpr size_t TSI_END = 12;
    constexpr size_t TOI_END = 16;
    constexpr size_t START_OFFSET_SIZE = 4;
    constexpr size_t HEADER_SIZE_WORD = 2;

    ByteSlice payload = datagram.GetPayload();
    if (payload.size() < TSI_END)
        return std::nullopt;
    size_t const dataStart = 4 * size_t{payload[HEADER_SIZE_WORD]} + START_OFFSET_SIZE;
    if (payload.size() < dataStart)
        return std::nullopt;

    LctPacket_t packet;
    packet.isSource = (payload[0] & 0x03) == 0x02;
    packet.tsi = LoadBe32(&payload[8]);
    packet.isCompressed = payload.size() > TSI_END && (payload[TSI_END] & 0x80);
    if (dataStart >= TOI_END + START_OFFSET_SIZE) {
        packet.toi = LoadBe32(&payload[TSI_END]);
        packet.startOffset = LoadBe32(&payload[dataStart - START_OFFSET_SIZE]);
        size_t const headerEnd = dataStart - START_OFFSET_SIZE;
        packet.transferLength = ReadTransferLength(ByteView(payload).subspan(TOI_END, headerEnd - TOI_END));
    }
    payload.Skip(dataStart);
    packet.data = std::move(payload);
    return packet;
}

} // namespace Vyr
