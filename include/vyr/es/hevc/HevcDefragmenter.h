#pragma once

#include <vyr/es/core/StartCodeDefragmenter.h>
#include <vyr/es/hevc/HevcAu.h>

namespace Vyr {

/// Cuts an H.265 byte stream into HevcAu units, which have no DTS and are valid during the callback only.
///
/// Only a four-byte start code opens a unit (B.2.2), and what precedes the first unit is dropped.
class VYR_API HevcDefragmenter : public StartCodeDefragmenter {
public:
    /// Applies to bytes that hold no picture; a picture is published however small it is.
    static constexpr size_t MIN_AU_SIZE = 32;

    HevcDefragmenter();

    static constexpr bool IsPictureNal(HevcNal::UnitType_e type) { return type < HevcNal::UnitType_e::Vps; }
    static constexpr bool IsPrefixNal(HevcNal::UnitType_e type)
    {
        using enum HevcNal::UnitType_e;
        return (type >= Vps && type <= AccessUnitDelimiter) || type == PrefixSei;
    }

private:
    size_t GetHeadSize(ByteSlice const& arrived, bool hasZeroByte) const override;
    Role_e ProcessSc(ByteSlice const& head, bool hasZeroByte) override;
    void PublishAu(ByteSlice const& data, Pcr const& pts, HevcAu::Offsets const& offsets) override;
};

} // namespace Vyr
