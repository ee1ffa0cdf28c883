#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// A view of one packet of the DVB-T2 modulator interface (ETSI TS 102 773, 5.1). Copies share the bytes.
///
/// IsValid and GetPayload may be asked of any slice; a field may be read only when its bytes are there.
class VYR_API T2MIPacket {
public:
    static constexpr uint64_t T2MI_HEADER_SIZE = 6;
    static constexpr uint64_t T2MI_CRC_SIZE = 4;
    static constexpr uint64_t T2MI_SIZE_WITHOUT_PAYLOAD = T2MI_HEADER_SIZE + T2MI_CRC_SIZE;
    /// What precedes a baseband frame's data field in the payload: three bytes and the BBHEADER.
    static constexpr uint64_t T2MI_BBFRAME_HEAD_SIZE = 13;
    static constexpr uint64_t T2MI_ALL_HEADER_SIZE = T2MI_HEADER_SIZE + T2MI_BBFRAME_HEAD_SIZE;
    static constexpr uint64_t T2MI_MAX_PAYLOAD_SIZE = 8192;
    static constexpr uint64_t T2MI_MAX_PACKET_SIZE = T2MI_MAX_PAYLOAD_SIZE + T2MI_SIZE_WITHOUT_PAYLOAD;

    static constexpr uint8_t PACKET_TYPE_BASEBAND_FRAME = 0x00;
    static constexpr uint8_t PAYLOAD_TYPE_TRANSPORT_STREAM = 3;
    /// The SYNCD of a data field in which no user packet starts.
    static constexpr uint16_t SYNCD_NONE = 0xFFFF;

    T2MIPacket() = default;
    explicit T2MIPacket(ByteSlice data) : m_Data(std::move(data)) {}

    void SetData(ByteSlice const& data) { m_Data = data; }
    ByteSlice const& GetData() const { return m_Data; }
    unsigned char* GetPacketPointer() const { return m_Data.data(); }
    unsigned char* GetPayloadPointer() const { return m_Data.data() + T2MI_HEADER_SIZE; }

    uint8_t GetPacketType() const { return m_Data[0]; }
    /// payload_len, rounded up to bytes.
    size_t GetPayloadSize() const { return (LoadBe16(&m_Data[4]) + 7U) / 8; }
    uint32_t GetCrc32() const { return LoadBe32(GetPayloadPointer() + GetPayloadSize()); }
    /// Over all of the view but its last four bytes.
    uint32_t CalculateCrc() const;
    /// The whole packet is in view, and its CRC is right.
    bool IsValid() const;
    /// Empty unless the packet is valid.
    ByteSlice GetPayload() const;

    // A baseband frame (5.2.1) and its BBHEADER (ETSI EN 302 755, 5.1.7).
    uint8_t GetPlpId() const { return GetPayloadPointer()[1]; }
    bool GetIntlFrameStart() const { return GetPayloadPointer()[2] >> 7; }
    uint8_t GetBBFramePayloadType() const { return GetBBHeader()[0] >> 6; }
    bool GetNpd() const { return GetBBHeader()[0] >> 2 & 1; }
    /// The length of the data field, in bits.
    uint16_t GetDfl() const { return LoadBe16(GetBBHeader() + 4); }
    /// The bits of the data field before the first user packet that starts in it.
    uint16_t GetSyncd() const { return LoadBe16(GetBBHeader() + 7); }
    /// False for normal mode, and for a damaged BBHEADER.
    bool IsHighEfficiencyMode() const;

private:
    unsigned char const* GetBBHeader() const { return GetPayloadPointer() + 3; }

    ByteSlice m_Data;
};

} // namespace Vyr
