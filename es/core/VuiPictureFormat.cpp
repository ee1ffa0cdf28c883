/*
 * Reads the picture format fields at the start of the video usability information, and translates
 * transfer characteristic codes into the picture record's enumeration. Fields whose presence flag
 * is clear keep their defaults, since parsing starts from a reset object.
 */
#include <vyr/es/core/VuiPictureFormat.h>

namespace Vyr {

PictureInfo_t::TransChars_e Translate(TransChars_e code)
{
    // In this range the two enumerations run two apart, so code 16 becomes 14. Bt709 lies outside
    // it and is mapped by name.
    if (code >= TransChars_e::Gamma22 && code <= TransChars_e::AribB67)
        return static_cast<PictureInfo_t::TransChars_e>(static_cast<uint32_t>(code) - 2);
    return code == TransChars_e::Bt709 ? PictureInfo_t::TransChars_e::Bt709 : PictureInfo_t::TransChars_e::Unspecified;
}

// H.264 E.1.1, H.265 E.2.1
void VuiPictureFormat_t::ParsePictureFormat(RbspReader& reader)
{
    *this = {};
    aspectRatioInfoPresentFlag = reader.Flag();
    if (aspectRatioInfoPresentFlag) {
        aspectRatioIdc = reader.U(8);
        if (aspectRatioIdc == EXTENDED_SAR) {
            sarWidth = static_cast<uint16_t>(reader.U(16));
            sarHeight = static_cast<uint16_t>(reader.U(16));
        }
    }
    if (reader.Flag())  // overscan_info_present_flag
        reader.Skip(1); // overscan_appropriate_flag
    videoSignalTypePresentFlag = reader.Flag();
    if (videoSignalTypePresentFlag) {
        // Unused fields must still be consumed, or every later read would start at the wrong bit.
        reader.Skip(3 + 1); // video_format, video_full_range_flag
        colourDescriptionPresentFlag = reader.Flag();
        if (colourDescriptionPresentFlag) {
            reader.Skip(8); // colour_primaries
            transferCharacteristics = reader.U(8);
            reader.Skip(8); // matrix_coefficients
        }
    }
    if (reader.Flag())           // chroma_loc_info_present_flag
        reader.SkipExpGolomb(2); // chroma_sample_loc_type of both fields
}

} // namespace Vyr
