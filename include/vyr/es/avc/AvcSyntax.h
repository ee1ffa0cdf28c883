#pragma once

#include <vyr/es/avc/AvcNal.h>
#include <vyr/es/core/VuiPictureFormat.h>

// The H.264 syntax structures, as far as framing and stream parameters need them. A Parse that fails logs why, and
// leaves in the record what it had read until then.

namespace Vyr {

struct VYR_API AvcProfileLevel_t {
    enum class Profile_e : uint32_t {
        None,
        Baseline,
        Main,
        Extended,
        High,
        High10,
        High10Intra,
        High422,
        High422Intra,
        High444Predictive,
        High444Intra,
        Cavlc444Intra,
        ConstrainedBaseline,
        ConstrainedHigh,
        ScalableBaseline,
        ScalableConstrainedBaseline,
        ScalableHigh,
        ScalableConstrainedHigh,
        ScalableHighIntra,
        ProgressiveHigh,
        MultiviewHigh,
        StereoHigh,
        MfcHigh,
        MfcDepthHigh,
        MultiviewDepthHigh,
        EnhancedMultiviewDepthHigh = 26,
        Unrecognised
    };

    static constexpr uint32_t LEVEL_1B = 99;

    uint32_t profileIdc = 0; ///< Set before Parse.
    Profile_e profile = Profile_e::None;
    uint32_t level = 0; ///< level_idc, or LEVEL_1B.

    /// From constraint_set0_flag to level_idc.
    bool Parse(RbspReader& reader);
};

/// scaling_list(), which is passed over.
struct VYR_API AvcScalingList_t {
    static bool Parse(RbspReader& reader, size_t size);
};

struct VYR_API AvcHrdParameters_t {
    uint8_t cpbRemovalDelayLengthMinus1 = 0;
    uint8_t dpbOutputDelayLengthMinus1 = 0;
    uint8_t timeOffsetLength = 0;

    bool Parse(RbspReader& reader);
};

struct VYR_API AvcVuiParameters_t : VuiPictureFormat_t {
    bool timingInfoPresentFlag = false;
    bool nalHrdParametersPresentFlag = false;
    bool vclHrdParametersPresentFlag = false;
    bool picStructPresentFlag = false;
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;
    AvcHrdParameters_t hrd; ///< The VCL parameters where both kinds are present.

    bool Parse(RbspReader& reader);
};

struct VYR_API AvcSps_t {
    enum class Fault_e { None, Truncated, ChromaFormat, ScalingList, OutOfRange };

    AvcProfileLevel_t profileLevel;
    uint32_t picWidthInMbsMinus1 = 0;
    uint32_t picHeightInMapUnitsMinus1 = 0;
    uint32_t frameCropLeftOffset = 0;
    uint32_t frameCropRightOffset = 0;
    uint32_t frameCropTopOffset = 0;
    uint32_t frameCropBottomOffset = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint8_t log2MaxFrameNumMinus4 = 0;
    uint8_t log2MaxPicOrderCntLsbMinus4 = 0;
    uint32_t picOrderCntType = 0;
    uint8_t chromaArrayType = 0;
    bool separateColourPlaneFlag = false;
    bool frameMbsOnlyFlag = false;
    bool mbAdaptiveFrameFieldFlag = false;
    uint32_t chromaFormatIdc = 0;
    AvcVuiParameters_t vui; ///< All zero when there is none.

    bool Parse(AvcNal const& nal);
    /// From seq_parameter_set_id to the cropping rectangle, for the profile_idc in the record. Logs nothing.
    Fault_e ParseFrameCoding(RbspReader& reader);
};

struct VYR_API AvcPicTiming_t {
    enum class CtType_e : uint32_t { Progressive, Interlaced, Unknown, Reserved, NoTimestamp };

    static constexpr uint32_t NO_PIC_STRUCT = 16;

    uint32_t picStruct = NO_PIC_STRUCT;
    CtType_e ctType = CtType_e::Unknown; ///< Of the last clock timestamp; untouched without pic_struct.

    /// The reader stands at the payload of the SEI message.
    bool Parse(RbspReader& reader, AvcVuiParameters_t const& vui);
};

/// The head of slice_header().
struct VYR_API AvcSlice_t {
    enum class SliceType_e : uint32_t { B, P, I, Sp, Si };

    SliceType_e sliceType = SliceType_e::B;
    bool fieldPicFlag = false;
    uint32_t frameNum = 0;
    uint32_t idrPicId = 0;
    uint32_t picOrderCntLsb = 0;

    /// Unless `full`, reads the slice type alone and does not look at the SPS.
    bool Parse(AvcNal const& nal, bool full, AvcSps_t const& sps);
    /// From pic_parameter_set_id to pic_order_cnt_lsb.
    void ParsePictureIdentity(RbspReader& reader, bool isIdr, AvcSps_t const& sps);
};

} // namespace Vyr
