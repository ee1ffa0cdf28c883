#pragma once

#include <vyr/foundation/time/Pcr.h>
#include <vyr/net/packet/PacketView.h>

#include <memory>

namespace Vyr {

class ArrivalRtpPacket;
class FecPacket;

/// An RTP packet, RFC 3550 section 5.1. Ask IsValid of a received one before reading its fields.
class VYR_API RtpPacket : public PacketView {
public:
    static constexpr size_t FIXED_HEADER_SIZE = 12;
    static constexpr size_t EXTENSION_HEADER_SIZE = 4;
    static constexpr uint8_t PAYLOAD_TYPE_MP2T = 33;

    using PacketView::PacketView;
    RtpPacket() = default;
    /// Where a recovery starts: a new buffer with the FEC packet's payload and its payload type and timestamp.
    explicit RtpPacket(FecPacket const& fec);
    RtpPacket(RtpPacket const&) = default;
    RtpPacket(RtpPacket&&) = default;
    RtpPacket& operator=(RtpPacket const&) = default;
    RtpPacket& operator=(RtpPacket&&) = default;
    virtual ~RtpPacket();

    /// Null unless this packet has an arrival time. Cheap enough to ask of every packet.
    virtual ArrivalRtpPacket const* AsArrival() const { return nullptr; }

    /// A packet in a new buffer: version 2, every other header field 0, the payload not initialised.
    static RtpPacket Allocate(size_t payloadSize);

    unsigned char* GetRtpPacketPointer() const { return At(0); }

    /// Version 2 without padding, extension, CSRC or marker.
    void SetDefaults() { StoreBe16(At(0), 0x8000 | GetPayloadType()); }

    bool IsPadding() const { return HasFlag(PADDING); }
    bool HasExtension() const { return HasFlag(EXTENSION); }
    bool GetMarker() const { return m_Data[1] >> 7; }
    void SetMarker(bool marker) { StoreBits(m_Data[1], 0x80, marker); }
    uint8_t GetPayloadType() const { return m_Data[1] & 0x7F; }
    void SetPayloadType(uint8_t type) { StoreBits(m_Data[1], 0x7F, type); }
    uint16_t GetSequenceNumber() const { return LoadBe16(At(2)); }
    void SetSequenceNumber(uint16_t number) { StoreBe16(At(2), number); }
    uint32_t GetTimestamp() const { return LoadBe32(At(4)); }
    void SetTimestamp(uint32_t timestamp) { StoreBe32(At(4), timestamp); }
    uint32_t GetSsrc() const { return LoadBe32(At(8)); }
    void SetSsrc(uint32_t ssrc) { StoreBe32(At(8), ssrc); }

    /// 0 without an extension.
    uint16_t GetExtensionId() const { return HasExtension() ? Be16OrZero(GetExtensionOffset()) : 0; }
    /// Empty without an extension, or when it is cut short.
    ByteSlice GetExtensionData() const;
    /// The packet must have been allocated with room for it: the payload is not moved. Without room for the data only
    /// the extension header is written.
    void SetExtension(uint16_t id, ByteView data);
    /// In 32-bit words.
    static size_t CalculateExtensionDataLen(ByteView data) { return (data.size() + 3) / 4; }

    /// With the CSRC list and the extension.
    size_t GetHeaderSize() const
    {
        size_t const offset = GetExtensionOffset();
        return HasExtension() ? offset + EXTENSION_HEADER_SIZE + 4 * Be16OrZero(offset + 2) : offset;
    }
    /// Whether the whole header is there.
    bool IsValid() const { return GetHeaderSize() <= m_Data.size(); }
    /// Padding included.
    size_t GetPayloadSize() const { return CountPresent(GetHeaderSize()); }
    /// All that follows the header, which is what FEC protects.
    std::span<unsigned char> GetPaddedPayload() const { return std::span(m_Data).last(GetPayloadSize()); }
    /// Without the padding, unless that claims to be longer than the payload.
    ByteSlice GetPayload() const;

    /// XORs in the other's payload type, timestamp and as much of its payload as fits.
    RtpPacket& operator^=(RtpPacket const& other);

    /// These compare sequence numbers as they stand; Sequence.h knows about their wrapping.
    bool operator<(RtpPacket const& other) const { return GetSequenceNumber() < other.GetSequenceNumber(); }
    bool operator>(RtpPacket const& other) const { return other < *this; }

private:
    static constexpr uint8_t PADDING = 0x20;
    static constexpr uint8_t EXTENSION = 0x10;

    bool HasFlag(uint8_t flag) const { return !m_Data.empty() && (m_Data[0] & flag); }
    size_t GetExtensionOffset() const { return FIXED_HEADER_SIZE + (m_Data.empty() ? 0 : 4 * (m_Data[0] & 0x0F)); }
};

/// An RTP packet and when it arrived, in 27 MHz ticks.
class VYR_API ArrivalRtpPacket : public RtpPacket {
public:
    ArrivalRtpPacket() = default;
    ArrivalRtpPacket(ByteSlice data, uint64_t arrival) : RtpPacket(std::move(data)), m_Arrival(arrival) {}
    ArrivalRtpPacket(FecPacket const& fec, uint64_t arrival) : RtpPacket(fec), m_Arrival(arrival) {}

    ArrivalRtpPacket const* AsArrival() const final { return this; }

    uint64_t GetArrivalRaw() const { return m_Arrival; }
    void SetArrivalRaw(uint64_t arrival) { m_Arrival = arrival; }
    Pcr GetArrivalPcr() const { return Pcr(m_Arrival); }
    /// In microseconds.
    uint64_t GetArrivalTimestamp() const { return m_Arrival / (Pcr::CLOCK_FREQUENCY / 1'000'000); }

private:
    uint64_t m_Arrival = 0;
};

/// How packets travel between the stages of a receiver.
using RtpPacketPtr = std::shared_ptr<RtpPacket const>;

} // namespace Vyr
