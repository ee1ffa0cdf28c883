#pragma once

#include <vyr/es/core/RbspReader.h>
#include <vyr/foundation/format/PictureInfo.h>

namespace Vyr {

/// transfer_characteristics, as H.264 Table E-4 and H.265 Table E.4 code it.
enum class TransChars_e : uint32_t { Bt709 = 1, Unspecified = 2, Gamma22 = 4, AribB67 = 18, Reserved = 19 };

/// Unspecified for a code that is reserved.
VYR_API PictureInfo_t::TransChars_e Translate(TransChars_e code);

/// The fields with which vui_parameters() begins in both H.264 and H.265.
struct VYR_API VuiPictureFormat_t {
    static constexpr uint32_t EXTENDED_SAR = 255;

    bool aspectRatioInfoPresentFlag = false;
    uint32_t aspectRatioIdc = 0;
    bool videoSignalTypePresentFlag = false;
    bool colourDescriptionPresentFlag = false;
    uint32_t transferCharacteristics = 0;
    uint16_t sarWidth = 0;
    uint16_t sarHeight = 0;

    /// From aspect_ratio_info_present_flag to the chroma sample locations.
    void ParsePictureFormat(RbspReader& reader);
};

} // namespace Vyr
