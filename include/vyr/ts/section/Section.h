#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/ts/packet/TsPacket.h>
#include <vyr/ts/section/IFormattable.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace Vyr {

/// A view of one section (ISO/IEC 13818-1, 2.4.4.10), starting at table_id. Copies share the bytes.
///
/// Ask IsConsistent before trusting received bytes. A header field that lies beyond the slice reads 0, and its setter
/// returns false; only the raw GetDataPtr and GetDataLength take the header at its word.
class VYR_API Section : public IFormattable {
public:
    /// Up to and including section_length.
    static constexpr size_t SHORT_HEADER_SIZE = 3;
    static constexpr size_t LONG_HEADER_SIZE = 8;
    static constexpr size_t CRC_SIZE = 4;
    /// What section_length counts in the long form besides the payload.
    static constexpr size_t LONG_OVERHEAD = LONG_HEADER_SIZE - SHORT_HEADER_SIZE + CRC_SIZE;
    static constexpr size_t MAX_SIZE = 4096;

    enum class SectionSyntaxIndicator_e : uint8_t { Short, Long };
    enum class PrivateIndicator_e : uint8_t { Clear, Set };

    /// The printout of a section's fields, for nesting in another printout.
    struct VYR_API Section_t {
        Section const& section;
        void Format(std::ostream& stream, bool printName, unsigned indent) const;
    };

    Section() = default;
    /// With `copy` the section gets a buffer of its own.
    Section(ByteSlice const& data, bool copy);
    Section(Section const& other, bool copy);
    Section(Section const&) = default;

    void Format(std::ostream& stream) const override;
    /// Sets the reserved bits and, in the long form, the CRC: the last step of building or changing a section.
    virtual void Finalize();
    /// Whether section_length agrees with the slice and, in the long form, the CRC with the bytes.
    virtual bool IsConsistent() const;
    virtual Section& operator=(Section const& other);

    void SetData(ByteSlice const& data) { m_Data = data; }
    ByteSlice GetData() const { return m_Data; }
    /// The same without a reference of its own: valid while this section keeps its data (until SetData or its end).
    ByteSlice const& PeekData() const { return m_Data; }
    /// The slice without whatever follows the section's end.
    ByteSlice GetSectionBuffer() const;
    /// The same without a reference of its own, as long-lived as PeekData.
    std::span<uint8_t const> PeekSectionBytes() const;
    uint8_t* GetBfsPtr() const { return m_Data.data(); }

    uint8_t GetTableId() const { return GetByte(0); }
    bool SetTableId(uint8_t tableId);
    SectionSyntaxIndicator_e GetSectionSyntaxIndicator() const { return SectionSyntaxIndicator_e(GetByte(1) >> 7); }
    bool SetSectionSyntaxIndicator(SectionSyntaxIndicator_e indicator);
    bool IsLongForm() const { return GetSectionSyntaxIndicator() == SectionSyntaxIndicator_e::Long; }
    PrivateIndicator_e GetPrivateIndicator() const { return PrivateIndicator_e(GetByte(1) >> 6 & 1); }
    bool SetPrivateIndicator(bool indicator);
    uint16_t GetSectionLength() const { return GetWord(1) & 0x0FFF; }
    bool SetSectionLength(uint16_t length);
    size_t GetSectionSize() const { return SHORT_HEADER_SIZE + GetSectionLength(); }

    /// Fields of the long form. In the short form they address the first bytes of the payload.
    uint16_t GetTableIdExtension() const { return GetWord(3); }
    bool SetTableIdExtension(uint16_t extension);
    uint8_t GetVersion() const;
    bool SetVersion(uint8_t version);
    bool IncrementVersion();
    bool IsCurrent() const;
    bool MakeCurrent();
    bool MakeNext();
    uint8_t GetNumber() const;
    uint8_t GetLastNumber() const;
    /// Refuses a number beyond the last.
    bool SetSegment(uint8_t number, uint8_t lastNumber);
    bool IncrementLastNumber();

    /// The bytes of section_length that are not payload.
    size_t GetOverhead() const { return IsLongForm() ? LONG_OVERHEAD : 0; }
    /// Null when the slice ends inside the header.
    uint8_t* GetDataPtr();
    uint8_t const* GetDataPtr() const;
    size_t GetDataLength() const;
    /// The payload, as far as the slice holds it.
    ByteSlice GetPayload() const;
    size_t GetMaxDataLength() const { return MAX_SIZE - GetOverhead() - GetHeaderSize(); }
    /// Sets section_length for a payload of `length` bytes, for which the slice must have room. Unless `exact`, the
    /// section only grows.
    bool SetDataLength(size_t length, bool exact);
    /// Lets the payload grow up to `end`.
    bool GrowDataUntil(uint8_t const* end);

    bool SetReservedFields();
    bool CheckReservedFields() const;
    /// Over all that precedes CRC_32; in the short form, over the whole section.
    uint32_t CalculateCrc() const;
    /// 0 for the short form.
    uint32_t GetCrc() const;

    size_t GetPacketCount() const;
    /// Fills payload, payload_unit_start_indicator and adaptation_field_control of the section's packet number `part`.
    /// The rest of the header is the caller's.
    bool GetPacket(TsPacket& packet, size_t part) const;

private:
    uint8_t GetByte(size_t offset) const { return offset < m_Data.size() ? m_Data.data()[offset] : 0; }
    uint16_t GetWord(size_t offset) const { return uint16_t(GetByte(offset) << 8 | GetByte(offset + 1)); }
    size_t GetHeaderSize() const { return IsLongForm() ? LONG_HEADER_SIZE : SHORT_HEADER_SIZE; }
    uint8_t* FindCrc() const;

    ByteSlice m_Data;
};

} // namespace Vyr
