/*
 * Reads and writes the one-byte H.264 NAL header in place, through the bounds-checked byte helpers
 * of the base class. Both the header and the FU header keep the type in their low five bits, so
 * one mask and one conversion serve both.
 */
#pragma once

#include <vyr/es/core/NalUnit.h>

namespace Vyr {

/// A view of one H.264 NAL unit (7.3.1).
class VYR_API AvcNal : public NalUnit {
public:
    static constexpr size_t HEADER_SIZE = 1;

    /// Table 7-1, and the packet types of RFC 6184.
    enum class UnitType_e : uint8_t {
        Unspecified = 0,
        NonIdrSlice = 1,
        PartitionA = 2,
        PartitionB = 3,
        PartitionC = 4,
        IdrSlice = 5,
        Sei = 6,
        Sps = 7,
        Pps = 8,
        AccessUnitDelimiter = 9,
        EndOfSequence = 10,
        EndOfStream = 11,
        FillerData = 12,
        StapA = 24,
        FuA = 28
    };

    using NalUnit::NalUnit;

    // The result may be a value without an enumerator. For example, 0x65 & 0x1F gives 5, IdrSlice.
    static constexpr UnitType_e UnitTypeOf(uint8_t header) { return static_cast<UnitType_e>(header & TYPE_MASK); }
    static constexpr bool IsSlice(UnitType_e type)
    {
        // Data partitions (2 to 4) do not count, so GetFirstNalSlice passes over them.
        return type == UnitType_e::NonIdrSlice || type == UnitType_e::IdrSlice;
    }

    // An empty view gives Unspecified.
    UnitType_e GetUnitType() const { return UnitTypeOf(GetByte(GetData(), 0)); }
    void SetUnitType(UnitType_e type) { SetBits(GetData(), 0, TYPE_MASK, static_cast<unsigned>(type)); }
    uint8_t GetRefIdc() const { return (GetByte(GetData(), 0) >> 5) & 3; }
    // Values above 3 lose their high bits: 4 << 5 is 0x80, which the mask 0x60 turns into 0.
    void SetRefIdc(uint8_t refIdc) { SetBits(GetData(), 0, 0x60, refIdc << 5); }

    /// What follows the header, emulation-prevention bytes included.
    ByteSlice GetPayload() const { return GetData().Sub(HEADER_SIZE); }

    static void SetFuHeader(ByteSlice const& header, bool start, bool end, UnitType_e type)
    {
        // The mask keeps the type out of the start and end flags.
        WriteFuHeader(header, start, end, static_cast<unsigned>(type) & TYPE_MASK);
    }
    static UnitType_e GetFuHeaderUnitType(ByteSlice const& header) { return UnitTypeOf(GetByte(header, 0)); }

private:
    static constexpr unsigned TYPE_MASK = 0x1F;
};

} // namespace Vyr
