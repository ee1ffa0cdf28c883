#pragma once

#include <vyr/es/core/StartCodeDefragmenter.h>
#include <vyr/es/mpeg2/Mpeg2VideoAu.h>

namespace Vyr {

/// Cuts an MPEG-2 video stream into Mpeg2VideoAu units, which are valid during the callback only.
///
/// A unit runs from the first header after a slice to the next such header; sequence_end_code stays with the unit that
/// it ends.
class VYR_API Mpeg2VideoDefragmenter : public StartCodeDefragmenter {
public:
    /// Applies to what precedes the first header; a picture is published however small it is.
    static constexpr size_t MIN_AU_SIZE = 200;

    Mpeg2VideoDefragmenter();

    static constexpr bool IsPictureHeader(Mpeg2VideoHeader::ScValue_e type)
    {
        return type == Mpeg2VideoHeader::ScValue_e::Slice;
    }
    static constexpr bool IsPrefixHeader(Mpeg2VideoHeader::ScValue_e type) { return !IsPictureHeader(type); }

private:
    size_t GetHeadSize(ByteSlice const&, bool) const override { return 1; }
    Role_e ProcessSc(ByteSlice const& head, bool hasZeroByte) override;
    void PublishAu(ByteSlice const& data, Pcr const& pts, Mpeg2VideoAu::Offsets const& offsets) override;
};

} // namespace Vyr
