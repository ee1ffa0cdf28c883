#pragma once

#include <vyr/es/core/VuiPictureFormat.h>
#include <vyr/es/hevc/HevcNal.h>

#include <array>

// The H.265 syntax structures, as far as stream parameters need them. A Parse that fails logs why, and leaves in the
// record what it had read until then.

namespace Vyr {

struct VYR_API HevcProfileTierLevel_t {
    bool generalProgressiveSourceFlag = false;
    bool generalInterlacedSourceFlag = false;
    bool generalTierFlag = false;
    uint32_t generalProfileIdc = 0;
    uint32_t generalLevelIdc = 0;

    bool Parse(RbspReader& reader, uint8_t maxNumSubLayersMinus1);
};

struct VYR_API HevcHrdParameters_t {
    bool nalHrdParametersPresentFlag = false;
    bool vclHrdParametersPresentFlag = false;
    bool subPicHrdParamsPresentFlag = false;
    bool subPicCpbParamsInPicTimingSeiFlag = false;

    bool Parse(RbspReader& reader, bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1);
};

struct VYR_API HevcVuiParameters_t : VuiPictureFormat_t {
    bool fieldSeqFlag = false;
    bool frameFieldInfoPresentFlag = false;
    bool vuiTimingInfoPresentFlag = false;
    uint32_t vuiNumUnitsInTick = 0;
    uint32_t vuiTimeScale = 0;
    HevcHrdParameters_t hrd;

    bool Parse(RbspReader& reader, uint8_t spsMaxSubLayersMinus1);
};

/// The short-term reference picture sets of one SPS, each of which may be predicted from an earlier one.
struct VYR_API HevcShortTermRefPicSet_t {
    static constexpr size_t MAX_SETS = 65;
    static constexpr size_t MAX_PICS = 16;

    /// The pictures on one side of the current one, nearest first.
    struct List_t {
        uint8_t numPics = 0;
        std::array<int16_t, MAX_PICS> deltaPoc{};
        std::array<bool, MAX_PICS> usedByCurrPic{};
    };

    struct Set_t {
        List_t s0; ///< Earlier in output order.
        List_t s1;

        unsigned GetNumDeltaPocs() const { return s0.numPics + s1.numPics; }
    };

    std::array<Set_t, MAX_SETS> sets;

    /// Reads the set of that index; those before it must have been read.
    bool Parse(RbspReader& reader, uint8_t stRpsIdx, uint8_t numShortTermRefPicSets);
};

struct VYR_API HevcSps_t {
    HevcProfileTierLevel_t profileTierLevel;
    uint32_t picWidthInLumaSamples = 0;
    uint32_t picHeightInLumaSamples = 0;
    uint32_t confWinLeftOffset = 0;
    uint32_t confWinRightOffset = 0;
    uint32_t confWinTopOffset = 0;
    uint32_t confWinBottomOffset = 0;
    uint8_t bitDepthLumaMinus8 = 0;
    uint32_t chromaFormatIdc = 0;
    bool vuiParametersPresentFlag = false;
    HevcVuiParameters_t vui; ///< The inferred values when there is none.

    bool Parse(HevcNal const& nal);
};

struct VYR_API HevcPps_t {
    bool dependentSliceSegmentsEnabledFlag = false;
    uint8_t numExtraSliceHeaderBits = 0;

    bool Parse(HevcNal const& nal);
};

/// slice_segment_header() up to slice_type.
struct VYR_API HevcSlice_t {
    enum class SliceType_e : uint32_t { B, P, I };

    SliceType_e sliceType = SliceType_e::B;

    /// Only the first segment of a picture gives the type. Of the others a dependent one succeeds, and an independent
    /// one, whose address cannot be passed over without the SPS, fails silently.
    bool Parse(HevcNal const& nal, HevcPps_t const& pps);
};

struct VYR_API HevcPicTiming_t {
    uint32_t picStruct = 0;

    bool Parse(RbspReader& reader, HevcVuiParameters_t const& vui);
};

struct VYR_API HevcMasteringDisplay_t {
    /// In steps of 0.00002.
    struct Chromaticity_t {
        uint16_t x = 0;
        uint16_t y = 0;
    };

    std::array<Chromaticity_t, 3> displayPrimaries{};
    Chromaticity_t whitePoint;
    uint32_t minDisplayMasteringLuminance = 0; ///< In steps of 0.0001 cd/m².
    uint32_t maxDisplayMasteringLuminance = 0;

    bool Parse(RbspReader& reader);
};

struct VYR_API HevcContentLightLevel_t {
    uint16_t maxContentLightLevel = 0;
    uint16_t maxPicAverageLightLevel = 0;

    bool Parse(RbspReader& reader);
};

struct VYR_API HevcAlternativeTransferCharacteristics_t {
    uint8_t preferredTransferCharacteristics = 0;

    bool Parse(RbspReader& reader);
};

} // namespace Vyr
