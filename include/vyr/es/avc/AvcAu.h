#pragma once

#include <vyr/es/avc/AvcNal.h>
#include <vyr/es/core/StartCodeAccessUnit.h>

namespace Vyr {

/// One H.264 access unit in byte-stream form. It has no DTS.
class VYR_API AvcAu : public NalAccessUnit<AvcNal> {
public:
    /// Without offsets the data is searched for its start codes.
    AvcAu(ByteSlice const& data, Pcr const& pts, Offsets const& offsets) : NalAccessUnit(data, pts, Pcr(), offsets) {}

    /// The same unit with bytes of its own.
    AvcAu Clone() const { return {GetData().Clone(), GetPts(), GetOffsets()}; }

    bool IsIdrAu() const
    {
        AvcNal nal;
        return GetNalByType(AvcNal::UnitType_e::IdrSlice, nal);
    }
};

} // namespace Vyr
