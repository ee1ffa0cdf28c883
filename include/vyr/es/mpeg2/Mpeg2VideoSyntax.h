#pragma once

#include <vyr/es/core/ItuTT35.h>
#include <vyr/es/mpeg2/Mpeg2VideoAu.h>
#include <vyr/foundation/bits/BitstreamReader.h>

// The headers of ISO/IEC 13818-2, as far as stream parameters need them. A reader stands at the header's start code.
// A header that is too short is logged, and leaves the record as it was.

namespace Vyr {

struct VYR_API Mpeg2VideoSeqHeader_t {
    uint32_t aspectRatioInformation = 0; ///< 5 for all reserved values.
    uint32_t frameRateCode = 0;          ///< 9 for all reserved values.
    uint64_t horizontalSize = 0;
    uint64_t verticalSize = 0;

    bool Parse(BitstreamReader& reader);
};

struct VYR_API Mpeg2VideoSeqExtension_t {
    enum class Profile_e : uint32_t {
        Unknown,
        High,
        SpatiallyScalable,
        SnrScalable,
        Main,
        Simple,
        Chroma422,
        MultiView
    };
    enum class Level_e : uint32_t { Unknown = 0, High = 4, High1440 = 6, Main = 8, Low = 10 };

    uint32_t chromaFormat = 0;
    Profile_e profile = Profile_e::Unknown;
    Level_e level = Level_e::Unknown;
    bool progressiveSequence = false;
    uint64_t horizontalSizeExtension = 0;
    uint64_t verticalSizeExtension = 0;

    bool Parse(BitstreamReader& reader);
};

struct VYR_API Mpeg2VideoSeqDisplayExtension_t {
    static constexpr uint32_t OTHER_TRANSFER_CHARACTERISTICS = 8;

    bool colourDescription = false;
    uint32_t transferCharacteristics = 0; ///< At most OTHER_TRANSFER_CHARACTERISTICS.

    bool Parse(BitstreamReader& reader);
};

struct VYR_API Mpeg2VideoPictureHeader_t {
    enum class CodingType_e : uint32_t { Forbidden, I, P, B, D, Reserved };

    CodingType_e pictureCodingType = CodingType_e::Forbidden;
    uint32_t temporalReference = 0;

    bool Parse(Mpeg2VideoHeader const& header);
};

struct VYR_API Mpeg2VideoPictureCodingExtension_t {
    enum class Structure_e : uint32_t { Reserved, TopField, BottomField, Frame };

    Structure_e pictureStructure = Structure_e::Reserved;

    bool Parse(BitstreamReader& reader);
};

/// user_data() in the form of ATSC A/53 part 4.
struct VYR_API Mpeg2VideoUserData_t {
    AtscUserIdentifier_e userIdentifier = AtscUserIdentifier_e::Other;
    AtscUserDataType_e userDataTypeCode = AtscUserDataType_e::Other;
    ByteSlice ccData; ///< A view of the header, to its end.

    /// True when the header carries cc_data().
    bool Parse(Mpeg2VideoHeader const& header);
    /// The same, with a reader that stands behind the user identifier.
    bool ParseCcData(Mpeg2VideoHeader const& header, BitstreamReader& reader);
};

} // namespace Vyr
