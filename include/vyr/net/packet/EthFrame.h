#pragma once

#include <vyr/net/packet/PacketView.h>

namespace Vyr {

/// An Ethernet II frame, with or without an IEEE 802.1Q tag, and a time that travels with it uninterpreted.
class VYR_API EthFrame : public PacketView {
public:
    static constexpr size_t HEADER_SIZE = 14;
    static constexpr size_t VLAN_TAG_SIZE = 4;
    static constexpr uint16_t TYPE_IPV4 = 0x0800;
    static constexpr uint16_t TYPE_VLAN = 0x8100;
    static constexpr uint16_t TYPE_IPV6 = 0x86DD;

    EthFrame() = default;
    EthFrame(ByteSlice data, uint64_t timestamp) : PacketView(std::move(data)), m_Timestamp(timestamp) {}

    unsigned char* GetEthFramePointer() const { return At(0); }
    uint64_t GetTimestamp() const { return m_Timestamp; }
    void SetTimestamp(uint64_t timestamp) { m_Timestamp = timestamp; }

    uint64_t GetDstAddress() const { return LoadBe48(At(0)); }
    void SetDstAddress(uint64_t address) { StoreBe48(At(0), address); }
    uint64_t GetSrcAddress() const { return LoadBe48(At(6)); }
    void SetSrcAddress(uint64_t address) { StoreBe48(At(6), address); }
    bool GetVlanPresent() const { return Be16OrZero(12) == TYPE_VLAN; }
    /// Comes before SetLengthType: it moves that field, and without a tag makes it IPv4.
    void SetVlanPresent(bool present) { StoreBe16(At(12), present ? TYPE_VLAN : TYPE_IPV4); }
    uint16_t GetLengthType() const { return Be16OrZero(GetHeaderSize() - 2); }
    void SetLengthType(uint16_t value) { StoreBe16(At(GetHeaderSize() - 2), value); }

    size_t GetHeaderSize() const { return HEADER_SIZE + (GetVlanPresent() ? VLAN_TAG_SIZE : 0); }
    size_t GetPayloadSize() const { return CountPresent(GetHeaderSize()); }
    ByteSlice GetPayload() const { return m_Data.Sub(GetHeaderSize()); }

    /// Copies the other frame's bytes to the start of this frame's buffer, which must have room for them.
    /// The size of this view and its timestamp stay.
    void CopyFrom(EthFrame const& other) { std::copy(other.m_Data.begin(), other.m_Data.end(), At(0)); }

private:
    uint64_t m_Timestamp = 0;
};

} // namespace Vyr
