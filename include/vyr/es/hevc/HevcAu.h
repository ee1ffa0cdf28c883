#pragma once

#include <vyr/es/core/StartCodeAccessUnit.h>
#include <vyr/es/hevc/HevcNal.h>

namespace Vyr {

/// One H.265 access unit in byte-stream form.
class VYR_API HevcAu : public NalAccessUnit<HevcNal> {
public:
    /// Without offsets the data is searched for its start codes.
    HevcAu(ByteSlice const& data, Pcr const& pts, Pcr const& dts, Offsets const& offsets)
        : NalAccessUnit(data, pts, dts, offsets)
    {}

    /// The same unit with bytes of its own.
    HevcAu Clone() const { return {GetData().Clone(), GetPts(), GetDts(), GetOffsets()}; }

    static constexpr bool ContainsSliceSegment(HevcNal::UnitType_e type) { return HevcNal::IsSlice(type); }

    /// Despite its name, true for any picture of the base layer: trailing, leading and random-access alike.
    bool IsIdrAu() const;
};

} // namespace Vyr
