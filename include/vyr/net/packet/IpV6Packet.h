#pragma once

#include <qen/Address.h>
#include <vyr/net/packet/PacketView.h>

namespace Vyr {

/// An IPv6 packet, RFC 8200. Extension headers count as payload.
class VYR_API IpV6Packet : public PacketView {
public:
    static constexpr size_t HEADER_SIZE = 40;

    using PacketView::PacketView;

    unsigned char* GetIpV6PacketPointer() const { return At(0); }

    /// Version 6, hop limit 255 and zero in the other fields before the addresses.
    void SetDefaults();

    uint8_t GetTrafficClass() const { return static_cast<uint8_t>(LoadBe16(At(0)) >> 4); }
    void SetTrafficClass(uint8_t value) { StoreBe16(At(0), (LoadBe16(At(0)) & 0xF00F) | value << 4); }
    uint32_t GetFlowLabel() const { return LoadBe24(At(1)) & 0xFFFFF; }
    void SetFlowLabel(uint32_t label) { StoreBe24(At(1), (LoadBe24(At(1)) & 0xF00000) | (label & 0xFFFFF)); }
    uint16_t GetPayloadLength() const { return Be16OrZero(4); }
    void SetPayloadLength(uint16_t length) { StoreBe16(At(4), length); }
    uint8_t GetNextHeader() const { return m_Data[6]; }
    void SetNextHeader(uint8_t value) { m_Data[6] = value; }
    uint8_t GetHopLimit() const { return m_Data[7]; }
    void SetHopLimit(uint8_t limit) { m_Data[7] = limit; }
    Qen::CIpV6Address GetSrcAddress() const { return Qen::CIpV6Address(At(8)); }
    void SetSrcAddress(Qen::CIpV6Address const& address) { address.FillIp(At(8)); }
    Qen::CIpV6Address GetDstAddress() const { return Qen::CIpV6Address(At(24)); }
    void SetDstAddress(Qen::CIpV6Address const& address) { address.FillIp(At(24)); }

    /// By the payload length, cut to the bytes that are there.
    ByteSlice GetPayload() const { return m_Data.Sub(HEADER_SIZE, GetPayloadLength()); }
};

/// The checksum of the UDP datagram that is the packet's payload (RFC 8200 section 8.1). Its checksum field must be 0.
VYR_API uint16_t GetIpV6UdpCheckSum(IpV6Packet const& packet);

} // namespace Vyr
