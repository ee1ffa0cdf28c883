#pragma once

#include <qen/Address.h>
#include <vyr/net/packet/PacketView.h>

namespace Vyr {

/// An IPv4 packet, RFC 791.
class VYR_API IpPacket : public PacketView {
public:
    static constexpr size_t MIN_HEADER_SIZE = 20;
    static constexpr uint8_t FLAG_DONT_FRAGMENT = 2;
    static constexpr uint8_t PROTOCOL_UDP = 17;

    using PacketView::PacketView;

    unsigned char* GetIpPacketPointer() const { return At(0); }

    /// No options, DiffServ 0x08, not a fragment, time to live 255. Leaves length, protocol and addresses alone.
    void SetDefaults();
    /// Writes the header checksum.
    void FinalizeHeader();

    uint8_t GetDiffServ() const { return m_Data[1]; }
    void SetDiffServ(uint8_t value) { m_Data[1] = value; }
    uint8_t GetFlags() const { return m_Data[6] >> 5; }
    void SetFlags(uint8_t flags) { StoreBits(m_Data[6], 0xE0, flags); }
    uint8_t GetTtl() const { return m_Data[8]; }
    void SetTtl(uint8_t ttl) { m_Data[8] = ttl; }
    uint8_t GetProtocol() const { return m_Data[9]; }
    void SetProtocol(uint8_t protocol) { m_Data[9] = protocol; }
    uint16_t GetChecksum() const { return LoadBe16(At(10)); }
    void SetChecksum(uint16_t checksum) { StoreBe16(At(10), checksum); }
    Qen::CIpAddress GetSrcAddress() const { return Qen::CIpAddress(LoadBe32(At(12))); }
    void SetSrcAddress(Qen::CIpAddress address) { StoreBe32(At(12), address.GetIpInt()); }
    Qen::CIpAddress GetDstAddress() const { return Qen::CIpAddress(LoadBe32(At(16))); }
    void SetDstAddress(Qen::CIpAddress address) { StoreBe32(At(16), address.GetIpInt()); }

    size_t GetHeaderSize() const { return m_Data.empty() ? 0 : 4 * (m_Data[0] & 0x0F); }
    /// By the total length, cut to the bytes that are there.
    size_t GetPayloadSize() const { return CountPresent(GetHeaderSize(), Be16OrZero(2)); }
    void SetPayloadSize(size_t size) { StoreBe16(At(2), GetHeaderSize() + size); }
    ByteSlice GetPayload() const { return m_Data.Sub(GetHeaderSize(), GetPayloadSize()); }
};

} // namespace Vyr
