#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Vyr {

class ArrivalTsPacket;

/// A view of one transport packet (ISO/IEC 13818-1, 2.4.3.2).
///
/// Copies share the bytes. Nothing is validated: the slice must hold at least SIZE bytes, and then no accessor leaves
/// it, whatever they say. Setters change only their own bits.
class VYR_API TsPacket {
public:
    static constexpr size_t SIZE = 188;
    static constexpr size_t HEADER_SIZE = 4;
    static constexpr size_t MAX_PAYLOAD_SIZE = SIZE - HEADER_SIZE;
    static constexpr uint8_t SYNC_BYTE = 0x47;
    static constexpr uint8_t STUFFING_BYTE = 0xFF;
    static constexpr uint16_t NULL_PID = 0x1FFF;
    static constexpr size_t PID_COUNT = 0x2000;

    enum class AdaptationFieldControl_e : uint8_t { Reserved, PayloadOnly, AdaptationOnly, AdaptationAndPayload };

    /// Allocates a packet whose bytes are not initialised.
    TsPacket() : m_Data(SIZE) {}
    explicit TsPacket(ByteSlice data) : m_Data(std::move(data)) {}
    TsPacket(TsPacket const&) = default;
    TsPacket(TsPacket&&) = default;
    TsPacket& operator=(TsPacket const&) = default;
    TsPacket& operator=(TsPacket&&) = default;
    virtual ~TsPacket();

    /// Null unless this packet has an arrival time. Cheap enough to ask of every packet.
    virtual ArrivalTsPacket const* AsArrival() const { return nullptr; }

    /// 188, or 192 for a record that ends in a timestamp.
    size_t GetSize() const { return m_Data.size(); }
    ByteSlice GetData() const { return m_Data; }
    /// The same without a reference of its own.
    ByteSlice const& PeekData() const { return m_Data; }
    ByteSlice& GetData() { return m_Data; }
    void SetData(ByteSlice const& data) { m_Data = data; }
    /// Copies the other's bytes into this packet's buffer, as many as it holds.
    void CopyFrom(TsPacket const& other);
    ByteSlice GetTsPacketHeader() const { return m_Data.Sub(0, HEADER_SIZE); }
    uint8_t* GetTsPacketPointer() const { return m_Data.data(); }

    /// The last four bytes of a 192-byte record. A plain packet reads 0 and is not written.
    uint32_t GetTimestamp() const { return HasTimestamp() ? LoadBe32(&Byte(SIZE)) : 0; }
    void SetTimestamp(uint32_t timestamp);

    /// Writes the whole header of a clear, error-free, payload-only packet of normal priority.
    void InitHeader(unsigned pid, bool payloadUnitStart, uint8_t continuityCounter = 0);

    uint8_t GetSyncByte() const { return Byte(0); }
    void SetSyncByte(uint8_t value) { Byte(0) = value; }
    bool GetTransportErrorIndicator() const { return Byte(1) & ERROR_BIT; }
    void SetTransportErrorIndicator(bool value) { SetBits(1, ERROR_BIT, value); }
    bool GetPayloadUnitStartIndicator() const { return Byte(1) & UNIT_START_BIT; }
    void SetPayloadUnitStartIndicator(bool value) { SetBits(1, UNIT_START_BIT, value); }
    bool GetPriority() const { return Byte(1) & PRIORITY_BIT; }
    void SetPriority(bool value) { SetBits(1, PRIORITY_BIT, value); }
    uint16_t GetPid() const { return LoadBe16(&Byte(1)) & 0x1FFF; }
    void SetPid(unsigned pid)
    {
        SetBits(1, 0x1F, pid >> 8);
        SetBits(2, 0xFF, pid);
    }
    uint8_t GetScrambleControl() const { return Byte(3) >> 6; }
    void SetScrambleControl(uint8_t value) { SetBits(3, 0xC0, value); }
    AdaptationFieldControl_e GetAdaptationFieldControl() const { return AdaptationFieldControl_e(Byte(3) >> 4 & 3); }
    void SetAdaptationFieldControl(AdaptationFieldControl_e value) { SetBits(3, 0x30, unsigned(value)); }
    uint8_t GetContinuityCounter() const { return Byte(3) & 0x0F; }
    void SetContinuityCounter(uint8_t value) { SetBits(3, 0x0F, value); }

    void SetAdaptationFieldLength(size_t length) { Byte(LENGTH_BYTE) = uint8_t(length); }
    /// The bytes between header and payload, the length byte included.
    size_t GetAdaptationFieldSize() const
    {
        if (!HasAdaptationField())
            return 0;
        return HasPayload() ? std::min<size_t>(Byte(LENGTH_BYTE) + 1, MAX_PAYLOAD_SIZE) : MAX_PAYLOAD_SIZE;
    }
    size_t GetPayloadSize() const { return HasPayload() ? MAX_PAYLOAD_SIZE - GetAdaptationFieldSize() : 0; }
    ByteSlice GetPayload() const
    {
        size_t const size = GetPayloadSize();
        return size ? m_Data.Sub(SIZE - size, size) : ByteSlice();
    }

    /// Without an adaptation field of at least one byte the flags read false and are not written.
    bool GetPcrFlag() const { return HasFlags() && (Byte(FLAGS_BYTE) & PCR_BIT); }
    void SetPcrFlag(bool value);
    bool GetDiscontinuityIndicator() const { return HasFlags() && (Byte(FLAGS_BYTE) & DISCONTINUITY_BIT); }
    void SetDiscontinuityIndicator(bool value);
    /// Clears all flags of the adaptation field.
    void InitAdaptationFieldFlag() { Byte(FLAGS_BYTE) = 0; }

    /// Without PCR_flag the clock reference reads 0 and is not written.
    uint64_t GetPcrBase() const
    {
        return HasPcr() ? uint64_t{LoadBe32(&Byte(PCR_BYTE))} << 1 | Byte(PCR_BYTE + 4) >> 7 : 0;
    }
    void SetPcrBase(uint64_t base);
    uint16_t GetPcrExtension() const { return HasPcr() ? LoadBe16(&Byte(PCR_BYTE + 4)) & 0x1FF : 0; }
    void SetPcrExtension(uint16_t extension);

    /// Lays up to 184 bytes at the end of the packet, behind an adaptation field of stuffing that fills the rest.
    /// For exactly 184 bytes adaptation_field_control is the caller's to set; more are ignored.
    void BuildAdaptationFieldAndPayload(ByteSlice const& payload);

private:
    static constexpr size_t LENGTH_BYTE = 4;
    static constexpr size_t FLAGS_BYTE = 5;
    static constexpr size_t PCR_BYTE = 6;
    static constexpr uint8_t ERROR_BIT = 0x80;
    static constexpr uint8_t UNIT_START_BIT = 0x40;
    static constexpr uint8_t PRIORITY_BIT = 0x20;
    static constexpr uint8_t DISCONTINUITY_BIT = 0x80;
    static constexpr uint8_t PCR_BIT = 0x10;

    uint8_t& Byte(size_t index) const { return m_Data.data()[index]; }
    void SetBits(size_t index, uint8_t mask, unsigned bits) { StoreBits(Byte(index), mask, bits); }
    bool HasTimestamp() const { return GetSize() >= SIZE + sizeof(uint32_t); }
    bool HasAdaptationField() const { return Byte(3) & 0x20; }
    bool HasPayload() const { return Byte(3) & 0x10; }
    bool HasFlags() const { return HasAdaptationField() && Byte(LENGTH_BYTE) != 0; }
    bool HasPcr() const { return HasAdaptationField() && (Byte(FLAGS_BYTE) & PCR_BIT); }

    ByteSlice m_Data;
};

} // namespace Vyr
