#pragma once

#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

/// The payload of an SMPTE ST 2022-1 FEC packet: the FEC header and the XOR of the protected payloads.
class VYR_API FecPacket : public PacketView {
public:
    /// Where the two FEC streams lie, counted from the UDP port of the media stream.
    static constexpr uint16_t COLUMN_PORT_OFFSET = 2;
    static constexpr uint16_t ROW_PORT_OFFSET = 4;

    static constexpr size_t HEADER_SIZE = 16;

    enum class Dimension_e : uint8_t { Column, Row };
    enum class Type_e : uint8_t { Xor };

    using PacketView::PacketView;
    FecPacket() = default;
    FecPacket(FecPacket const&) = default;
    FecPacket& operator=(FecPacket const&) = default;
    virtual ~FecPacket();

    unsigned char* GetFecPacketPointer() const { return At(0); }

    /// Sets E and clears Mask, N, Type, Index and the SNBase extension.
    void SetDefaults();

    uint16_t GetSequenceNumBase() const { return LoadBe16(At(0)); }
    void SetSequenceNumBase(uint16_t number) { StoreBe16(At(0), number); }
    /// Length recovery.
    uint16_t GetLength() const { return LoadBe16(At(2)); }
    void SetLength(uint16_t length) { StoreBe16(At(2), length); }
    /// PT recovery.
    uint8_t GetPayloadType() const { return m_Data[4] & 0x7F; }
    void SetPayloadType(uint8_t type) { StoreBits(m_Data[4], 0x7F, type); }
    /// TS recovery.
    uint32_t GetTimestamp() const { return LoadBe32(At(8)); }
    void SetTimestamp(uint32_t timestamp) { StoreBe32(At(8), timestamp); }
    Dimension_e GetDimension() const { return static_cast<Dimension_e>(m_Data[12] >> 6 & 1); }
    void SetDimension(Dimension_e dimension) { StoreBits(m_Data[12], 0x40, static_cast<unsigned>(dimension)); }
    Type_e GetType() const { return static_cast<Type_e>(m_Data[12] >> 3 & 7); }
    void SetType(Type_e type) { StoreBits(m_Data[12], 0x38, static_cast<unsigned>(type)); }
    /// The step between protected packets: L for a column, 1 for a row.
    uint8_t GetOffset() const { return m_Data[13]; }
    void SetOffset(uint8_t offset) { m_Data[13] = offset; }
    /// NA: D for a column, L for a row.
    uint8_t GetNumberAssociated() const { return m_Data[14]; }
    void SetNumberAssociated(uint8_t count) { m_Data[14] = count; }

    /// The low 16 bits number the index-th protected packet, or the last when there are fewer.
    uint32_t GetAssociatedSeqNum(size_t index) const;

    size_t GetHeaderSize() const { return HEADER_SIZE; }
    size_t GetPayloadSize() const { return CountPresent(HEADER_SIZE); }
    ByteSlice GetPayload() const { return m_Data.Sub(HEADER_SIZE); }

    /// These XOR into the three recovery fields and the payload, whose size stays.
    FecPacket& operator^=(RtpPacket const& media);
    FecPacket& operator^=(FecPacket const& other);

private:
    void Add(ByteView payload, size_t length, uint8_t payloadType, uint32_t timestamp);
};

} // namespace Vyr
