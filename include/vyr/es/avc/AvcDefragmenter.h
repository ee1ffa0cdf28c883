#pragma once

#include <vyr/es/avc/AvcAu.h>
#include <vyr/es/avc/AvcSyntax.h>
#include <vyr/es/core/StartCodeDefragmenter.h>

namespace Vyr {

/// Cuts an H.264 byte stream into AvcAu units, with or without access unit delimiters. A unit is valid during the
/// callback only.
class VYR_API AvcDefragmenter : public StartCodeDefragmenter {
public:
    /// Applies to what precedes the first unit; a picture is published however small it is.
    static constexpr size_t MIN_AU_SIZE = 32;

    AvcDefragmenter();

    static constexpr AvcNal::UnitType_e GetUnitType(uint8_t header) { return AvcNal::UnitTypeOf(header); }
    static constexpr bool IsSliceNal(AvcNal::UnitType_e type) { return AvcNal::IsSlice(type); }
    static constexpr bool IsPrefixNal(AvcNal::UnitType_e type)
    {
        using enum AvcNal::UnitType_e;
        return !IsSliceNal(type) && type != EndOfSequence && type != EndOfStream && type != FillerData;
    }

private:
    /// What all slices of a picture have in common (7.4.1.2.4).
    struct PictureIdentity_t {
        uint32_t frameNum;
        uint32_t picOrderCntLsb;
        uint32_t idrPicId;
        bool isIdr;
        bool isReference;

        bool operator==(PictureIdentity_t const&) const = default;
    };

    size_t GetHeadSize(ByteSlice const& arrived, bool hasZeroByte) const override;
    Role_e ProcessSc(ByteSlice const& head, bool hasZeroByte) override;
    void ProcessBody(ByteSlice const& body) override;
    void PublishAu(ByteSlice const& data, Pcr const& pts, AvcAu::Offsets const& offsets) override;

    void ProcessSpsNal(AvcNal const& nal);
    bool SliceStartsNewPicture(AvcNal const& nal);

    AvcSps_t m_Sps;
    std::optional<PictureIdentity_t> m_Picture;
};

} // namespace Vyr
