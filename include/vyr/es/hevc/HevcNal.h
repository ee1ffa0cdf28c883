/*
 * Decodes and rewrites the two-byte H.265 NAL header in place, and the one-byte header that RFC
 * 7798 puts on fragments. Getters work out each field from the viewed bytes on every call, so
 * nothing is cached and a setter's change shows in the next read. The static helpers classify a
 * type without needing a NAL object.
 */
#pragma once

#include <vyr/es/core/NalUnit.h>

namespace Vyr {

/// A view of one H.265 NAL unit (7.3.1.2).
class VYR_API HevcNal : public NalUnit {
public:
    static constexpr size_t HEADER_SIZE = 2;

    /// Table 7-1, and the packet types of RFC 7798.
    enum class UnitType_e : uint8_t {
        TrailN = 0,
        TrailR = 1,
        RaslR = 9,
        BlaWLp = 16,
        IdrWRadl = 19,
        IdrNLp = 20,
        Cra = 21,
        ReservedIrap23 = 23,
        Vps = 32,
        Sps = 33,
        Pps = 34,
        AccessUnitDelimiter = 35,
        EndOfSequence = 36,
        EndOfBitstream = 37,
        FillerData = 38,
        PrefixSei = 39,
        SuffixSei = 40,
        AggregationPacket = 48,
        FragmentationUnit = 49
    };

    using NalUnit::NalUnit;

    // The type sits in bits 1 to 6, so a first byte of 0x42 gives 33, Sps.
    static constexpr UnitType_e UnitTypeOf(uint8_t firstByte)
    {
        return static_cast<UnitType_e>((firstByte >> 1) & TYPE_MASK);
    }
    /// A slice segment of an intra random access point.
    static constexpr bool IsIrap(UnitType_e type)
    {
        // The range takes in the reserved types 22 and 23.
        return type >= UnitType_e::BlaWLp && type <= UnitType_e::ReservedIrap23;
    }
    // Accepts 0 to 9 and 16 to 23; the reserved types 10 to 15 between them are not slices.
    static constexpr bool IsSlice(UnitType_e type) { return type <= UnitType_e::RaslR || IsIrap(type); }

    UnitType_e GetUnitType() const { return UnitTypeOf(GetByte(GetData(), 0)); }
    void SetUnitType(UnitType_e type) { SetBits(GetData(), 0, TYPE_MASK << 1, static_cast<unsigned>(type) << 1); }
    uint8_t GetLayerId() const
    {
        // The six-bit id straddles both bytes: bytes 0x41 0x09 give 1 << 5 | 1, which is 33.
        return static_cast<uint8_t>((GetByte(GetData(), 0) & 1) << 5 | GetByte(GetData(), 1) >> 3);
    }
    void SetLayerId(uint8_t layerId)
    {
        SetBits(GetData(), 0, 0x01, layerId >> 5);
        SetBits(GetData(), 1, 0xF8, layerId << 3);
    }
    uint8_t GetTemporalIdPlus1() const { return GetByte(GetData(), 1) & 0x07; }
    void SetTemporalIdPlus1(uint8_t value) { SetBits(GetData(), 1, 0x07, value); }

    /// What follows the header, emulation-prevention bytes included.
    ByteSlice GetPayload() const { return GetData().Sub(HEADER_SIZE); }

    static void SetFuHeader(ByteSlice const& header, bool start, bool end, UnitType_e type)
    {
        WriteFuHeader(header, start, end, static_cast<unsigned>(type) & TYPE_MASK);
    }
    static UnitType_e GetFuHeaderUnitType(ByteSlice const& header)
    {
        // The type is unshifted here, below the start and end bits: 0x93 gives 19, IdrWRadl.
        return static_cast<UnitType_e>(GetByte(header, 0) & TYPE_MASK);
    }

private:
    static constexpr unsigned TYPE_MASK = 0x3F;
};

} // namespace Vyr
