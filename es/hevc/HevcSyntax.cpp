/*
 * Reads HEVC parameter sets, slice headers and SEI payloads field by field, storing a few values
 * and stepping over the rest. One RbspReader is passed down through the helpers and nested Parse
 * calls, so a wrong width in one place shifts what is read after it. HevcSps_t::Parse drives most
 * of the code: it goes through the profile, the coding tools, the reference picture sets and the
 * VUI, which may lead on to the HRD. A slice needs its PPS parsed beforehand, and picture timing
 * needs the VUI.
 */
#include <vyr/es/hevc/HevcSyntax.h>

#include "es/core/ParseFailure.h"

#include <algorithm>

namespace Vyr {
namespace {

using RefPicSet_t = HevcShortTermRefPicSet_t::Set_t;
using RefPicList_t = HevcShortTermRefPicSet_t::List_t;

constexpr size_t MAX_PICS = HevcShortTermRefPicSet_t::MAX_PICS;
constexpr uint32_t CHROMA_444 = 3;
constexpr uint32_t MAX_CPB_CNT_MINUS1 = 31;
constexpr uint32_t MAX_LOG2_MINUS4 = 12;
constexpr uint32_t MAX_LONG_TERM_REF_PICS = 32;
constexpr uint32_t MAX_PIC_STRUCT = 12;

bool HasBytes(RbspReader const& reader, size_t count)
{
    // Strictly more than count, so one byte or more must remain beyond it: HasBytes(reader, 2)
    // needs three.
    return reader.GetBytesRemaining() > count;
}

// E.2.2, the part under commonInfPresentFlag
void ReadCommonHrdInformation(RbspReader& reader, HevcHrdParameters_t& hrd)
{
    hrd.nalHrdParametersPresentFlag = reader.Flag();
    hrd.vclHrdParametersPresentFlag = reader.Flag();
    // With neither flag set, the syntax has no further common fields, and
    // subPicHrdParamsPresentFlag stays as Parse reset it.
    if (!hrd.nalHrdParametersPresentFlag && !hrd.vclHrdParametersPresentFlag)
        return;
    hrd.subPicHrdParamsPresentFlag = reader.Flag();
    if (hrd.subPicHrdParamsPresentFlag) {
        reader.Skip(8 + 5); // tick_divisor_minus2, du_cpb_removal_delay_increment_length_minus1
        hrd.subPicCpbParamsInPicTimingSeiFlag = reader.Flag();
        reader.Skip(5); // dpb_output_delay_du_length_minus1
    }
    reader.Skip(4 + 4); // bit_rate_scale, cpb_size_scale
    if (hrd.subPicHrdParamsPresentFlag)
        reader.Skip(4); // cpb_size_du_scale
    reader.Skip(3 * 5); // the lengths of the three delays
}

// 7.3.4
void SkipScalingListData(RbspReader& reader)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size has only matrices 0 and 3, hence the step of 3. That makes six lists
        // for each sizeId from 0 to 2 and two for sizeId 3, 20 in all.
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            // A flag of 0 means that the list is copied from another one, so a single delta stands
            // in place of the coefficients.
            if (!reader.Flag()) {       // scaling_list_pred_mode_flag
                reader.SkipExpGolomb(); // scaling_list_pred_matrix_id_delta
                continue;
            }
            if (sizeId > 1)
                reader.SkipExpGolomb();                  // scaling_list_dc_coef_minus8
            // A list carries at most 64 coefficients, even for the larger blocks; only the
            // smallest size has fewer, 4 x 4 = 16.
            reader.SkipExpGolomb(sizeId == 0 ? 16 : 64); // scaling_list_delta_coef
        }
    }
}

// 7.3.2.2, from sps_sub_layer_ordering_info_present_flag to the PCM parameters
void SkipCodingTools(RbspReader& reader, uint8_t maxSubLayersMinus1)
{
    bool const subLayerOrderingInfoPresentFlag = reader.Flag();
    // Three values are coded for each sub-layer, or once for all of them. With maxSubLayersMinus1
    // = 2 that is 9 codes when the flag is set and 3 when it is not.
    reader.SkipExpGolomb(3 * (subLayerOrderingInfoPresentFlag ? maxSubLayersMinus1 + 1 : 1));
    reader.SkipExpGolomb(6);            // block sizes and transform hierarchy depths
    // The second flag is in the stream only when the first is 1, so the short circuit is part of
    // the syntax.
    if (reader.Flag() && reader.Flag()) // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        SkipScalingListData(reader);
    reader.Skip(2);              // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (reader.Flag()) {         // pcm_enabled_flag
        reader.Skip(4 + 4);      // sample bit depths
        reader.SkipExpGolomb(2); // block sizes
        reader.Skip(1);          // pcm_loop_filter_disabled_flag
    }
}

// 7.3.2.2, the short-term sets and the long-term pictures
bool SkipReferencePictures(RbspReader& reader, uint32_t log2MaxPicOrderCntLsbMinus4)
{
    uint32_t const numShortTermRefPicSets = reader.Ue();
    if (numShortTermRefPicSets > HevcShortTermRefPicSet_t::MAX_SETS)
        return Refuse("Too many Reference Picture Sets.");
    // The sets are parsed in full although they are not kept, because the length of a predicted
    // set depends on how many pictures its reference set holds.
    HevcShortTermRefPicSet_t sets;
    auto const count = static_cast<uint8_t>(numShortTermRefPicSets);
    for (uint8_t i = 0; i < count; ++i) {
        if (!sets.Parse(reader, i, count))
            return Refuse("Error parsing Reference Picture Set.");
    }
    if (reader.Flag()) { // long_term_ref_pics_present_flag
        uint32_t const numLongTermRefPicsSps = reader.Ue();
        // The POC length is tested here because it sets the width of the skip below. With
        // log2MaxPicOrderCntLsbMinus4 = 4, each entry takes 8 + 1 = 9 bits.
        if (numLongTermRefPicsSps > MAX_LONG_TERM_REF_PICS || log2MaxPicOrderCntLsbMinus4 > MAX_LOG2_MINUS4)
            return Refuse("Long-term reference pictures out of range.");
        // lt_ref_pic_poc_lsb_sps, used_by_curr_pic_lt_sps_flag
        reader.Skip(numLongTermRefPicsSps * (log2MaxPicOrderCntLsbMinus4 + 4 + 1));
    }
    return true;
}

/// A picture beyond the sixteen that a conforming list can hold is left out.
void Append(RefPicList_t& list, int64_t deltaPoc, bool usedByCurrPic)
{
    if (list.numPics == MAX_PICS)
        return;
    list.deltaPoc[list.numPics] = static_cast<int16_t>(deltaPoc);
    list.usedByCurrPic[list.numPics++] = usedByCurrPic;
}

// Each code is the distance from the picture before it, less one, so the deltas move steadily away
// from the current picture. Codes 0 and 1 with direction -1 give -1 and then -3.
RefPicList_t ReadExplicitList(RbspReader& reader, uint32_t numPics, int direction)
{
    RefPicList_t list;
    // Sixteen codes of up to 32 bits each, with the 1 added to each, can exceed 32 bits, so the
    // sum is kept in 64.
    int64_t deltaPoc = 0;
    for (uint32_t i = 0; i < numPics; ++i) {
        deltaPoc += direction * (int64_t{reader.Ue()} + 1);
        Append(list, deltaPoc, reader.Flag());
    }
    return list;
}

// 7.3.7 from delta_rps_sign on, and equations 7-61 and 7-62
RefPicSet_t ReadPredictedSet(RbspReader& reader, RefPicSet_t const& reference)
{
    // The new set is the reference set shifted by deltaRps, with the results sorted by sign. Take
    // s0 = -1, -3 and s1 = +2 with deltaRps = -1: the shifted values are -2, -4 and +1, and the
    // picture that owns the reference set adds -1. If all are kept, s0 becomes -1, -2, -4 and s1
    // becomes +1.
    struct Candidate_t {
        int64_t deltaPoc = 0;
        bool usedByCurrPic = false;
        bool useDelta = false;
    };

    int const sign = reader.Flag() ? -1 : 1;
    int64_t const deltaRps = sign * (int64_t{reader.Ue()} + 1);
    auto const readCandidate = [&](int referenceDeltaPoc) {
        // A picture used by the current one is kept in any case, so the second flag is coded only
        // when this one is 0. The named value makes sure that this flag is read first.
        bool const usedByCurrPic = reader.Flag();
        return Candidate_t{referenceDeltaPoc + deltaRps, usedByCurrPic, usedByCurrPic || reader.Flag()};
    };

    // The pictures of the reference set, and in their midst the one it belongs to, in output order.
    std::array<Candidate_t, 2 * MAX_PICS + 1> candidates;
    // The flags arrive for s0, then s1, then the owner of the set, so these three steps must stay
    // in this order although they fill the array from the middle. With MAX_PICS = 16, s0[0] goes
    // to slot 15, the owner to 16 and s1[0] to 17. Slots left unfilled keep useDelta false and
    // drop out below.
    for (size_t j = 0; j < reference.s0.numPics; ++j)
        candidates[MAX_PICS - 1 - j] = readCandidate(reference.s0.deltaPoc[j]);
    for (size_t j = 0; j < reference.s1.numPics; ++j)
        candidates[MAX_PICS + 1 + j] = readCandidate(reference.s1.deltaPoc[j]);
    candidates[MAX_PICS] = readCandidate(0);

    RefPicSet_t set;
    // Walking down the slots for s0 and up for s1 puts the picture nearest to the current one
    // first in both lists, the order that a later prediction from this set needs. A delta of 0
    // would be the current picture itself and goes into neither list.
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (auto const& earlier = candidates[candidates.size() - 1 - i]; earlier.useDelta && earlier.deltaPoc < 0)
            Append(set.s0, earlier.deltaPoc, earlier.usedByCurrPic);
        if (auto const& later = candidates[i]; later.useDelta && later.deltaPoc > 0)
            Append(set.s1, later.deltaPoc, later.usedByCurrPic);
    }
    return set;
}

HevcMasteringDisplay_t::Chromaticity_t ReadChromaticity(RbspReader& reader)
{
    // Initialisers in braces are evaluated from left to right, so x is read before y.
    return {.x = static_cast<uint16_t>(reader.U(16)), .y = static_cast<uint16_t>(reader.U(16))};
}

} // namespace

// 7.3.3
bool HevcProfileTierLevel_t::Parse(RbspReader& reader, uint8_t maxNumSubLayersMinus1)
{
    // The general part takes 8 + 32 + 2 + 46 + 8 = 96 bits, which are these 12 bytes.
    if (!HasBytes(reader, 12))
        return Refuse("PTL too small");
    reader.Skip(2); // general_profile_space
    generalTierFlag = reader.Flag();
    generalProfileIdc = reader.U(5);
    reader.Skip(32); // general_profile_compatibility_flag
    generalProgressiveSourceFlag = reader.Flag();
    generalInterlacedSourceFlag = reader.Flag();
    reader.Skip(2 + 43 + 1); // constraint flags
    generalLevelIdc = reader.U(8);

    // The flags of all sub-layers come before the data of the first, so the sizes are summed here
    // and skipped after the padding: 88 bits for a profile and 8 for a level.
    size_t subLayerBits = 0;
    for (unsigned i = 0; i < maxNumSubLayersMinus1; ++i) {
        subLayerBits += reader.Flag() ? 88 : 0; // sub_layer_profile_present_flag
        subLayerBits += reader.Flag() ? 8 : 0;  // sub_layer_level_present_flag
    }
    // The flag pairs are padded to eight, but only if there are any. With maxNumSubLayersMinus1 =
    // 2, six pairs are missing and 12 bits are skipped.
    if (maxNumSubLayersMinus1 > 0 && maxNumSubLayersMinus1 < 8)
        reader.Skip(2 * (8 - maxNumSubLayersMinus1)); // reserved_zero_2bits
    reader.Skip(subLayerBits);
    return true;
}

// E.2.2, E.2.3
bool HevcHrdParameters_t::Parse(RbspReader& reader, bool commonInfPresentFlag, uint8_t maxNumSubLayersMinus1)
{
    if (!reader.HasData())
        return Refuse("HRD too small");
    *this = {};
    if (commonInfPresentFlag)
        ReadCommonHrdInformation(reader, *this);

    for (unsigned i = 0; i <= maxNumSubLayersMinus1; ++i) {
        bool const fixedPicRateGeneralFlag = reader.Flag();
        // The second flag is coded only when the general one is 0; otherwise it counts as 1.
        bool const fixedPicRateWithinCvsFlag = fixedPicRateGeneralFlag || reader.Flag();
        if (fixedPicRateWithinCvsFlag)
            reader.SkipExpGolomb(); // elemental_duration_in_tc_minus1
        // Coded only when the rate is not fixed. If it is set, cpb_cnt_minus1 is absent and counts
        // as 0, which still means one entry.
        bool const lowDelayHrdFlag = !fixedPicRateWithinCvsFlag && reader.Flag();
        uint32_t const cpbCntMinus1 = lowDelayHrdFlag ? 0 : reader.Ue();
        if (cpbCntMinus1 > MAX_CPB_CNT_MINUS1)
            return Refuse("cpb_cnt_minus1 out of range %u", cpbCntMinus1);

        // NAL and VCL entries have the same layout, so one loop skips both. With both flags set
        // and cpbCntMinus1 = 1 there are 2 * 2 = 4 entries; the limit above keeps the number at 64
        // or less.
        uint32_t const entries = (nalHrdParametersPresentFlag + vclHrdParametersPresentFlag) * (cpbCntMinus1 + 1);
        for (uint32_t entry = 0; entry < entries; ++entry) {
            reader.SkipExpGolomb(subPicHrdParamsPresentFlag ? 4 : 2); // bit rates and buffer sizes
            reader.Skip(1);                                           // cbr_flag
        }
    }
    return true;
}

// E.2.1
bool HevcVuiParameters_t::Parse(RbspReader& reader, uint8_t spsMaxSubLayersMinus1)
{
    if (!reader.HasData())
        return Refuse("VUI too small");
    ParsePictureFormat(reader);
    reader.Skip(1); // neutral_chroma_indication_flag
    fieldSeqFlag = reader.Flag();
    frameFieldInfoPresentFlag = reader.Flag();
    if (reader.Flag()) // default_display_window_flag
        reader.SkipExpGolomb(4);
    vuiTimingInfoPresentFlag = reader.Flag();
    // Stopping here leaves the bitstream restriction unread, which does no harm because
    // HevcSps_t::Parse reads nothing after the VUI.
    if (!vuiTimingInfoPresentFlag)
        return true;

    vuiNumUnitsInTick = reader.U(32);
    vuiTimeScale = reader.U(32);
    if (reader.Flag())          // vui_poc_proportional_to_timing_flag
        reader.SkipExpGolomb(); // vui_num_ticks_poc_diff_one_minus1
    if (reader.Flag())          // vui_hrd_parameters_present_flag
        hrd.Parse(reader, true, spsMaxSubLayersMinus1);
    if (reader.Flag()) { // bitstream_restriction_flag
        reader.Skip(3);
        reader.SkipExpGolomb(5);
    }
    return true;
}

// 7.3.7
bool HevcShortTermRefPicSet_t::Parse(RbspReader& reader, uint8_t stRpsIdx, uint8_t numShortTermRefPicSets)
{
    if (!reader.HasData())
        return Refuse("STRPS too small");
    if (stRpsIdx >= MAX_SETS)
        return Refuse("Too many Reference Picture Sets.");

    // Set 0 has no earlier set to be predicted from, so its flag is not coded and must not be
    // read.
    if (stRpsIdx != 0 && reader.Flag()) { // inter_ref_pic_set_prediction_flag
        // The index difference is coded only for a set in a slice header, whose index equals the
        // number of sets in the SPS. Within the SPS the reference is the set just before: index 3
        // uses set 2.
        uint32_t const deltaIdxMinus1 = stRpsIdx == numShortTermRefPicSets ? reader.Ue() : 0;
        // Keeps the reference index from falling below 0. For index 3, a value of 2 leads to set 0
        // and a value of 3 is refused.
        if (deltaIdxMinus1 >= stRpsIdx)
            return Refuse("deltaIndex too large");
        sets[stRpsIdx] = ReadPredictedSet(reader, sets[stRpsIdx - (deltaIdxMinus1 + 1)]);
        return true;
    }

    // Both counts stand in front of the first list, so neither list can be read until both are
    // known.
    uint32_t const numNegativePics = reader.Ue();
    uint32_t const numPositivePics = reader.Ue();
    if (numNegativePics > MAX_PICS || numPositivePics > MAX_PICS)
        return Refuse("Num Pics too large.");
    sets[stRpsIdx].s0 = ReadExplicitList(reader, numNegativePics, -1);
    sets[stRpsIdx].s1 = ReadExplicitList(reader, numPositivePics, 1);
    return true;
}

// 7.3.2.2
bool HevcSps_t::Parse(HevcNal const& nal)
{
    RbspReader reader(nal.GetPayload());
    if (!HasBytes(reader, 19))
        return Refuse("SPS too small");
    reader.Skip(4); // sps_video_parameter_set_id
    auto const maxSubLayersMinus1 = static_cast<uint8_t>(reader.U(3));
    reader.Skip(1); // sps_temporal_id_nesting_flag
    // The size test above leaves more than 12 bytes at this point, which is what the profile
    // parser asks for.
    profileTierLevel.Parse(reader, maxSubLayersMinus1);
    reader.SkipExpGolomb(); // sps_seq_parameter_set_id

    chromaFormatIdc = reader.Ue();
    if (chromaFormatIdc > CHROMA_444)
        return Refuse("chroma_format_idc out of range");
    if (chromaFormatIdc == CHROMA_444)
        reader.Skip(1); // separate_colour_plane_flag
    picWidthInLumaSamples = reader.Ue();
    picHeightInLumaSamples = reader.Ue();
    bool const conformanceWindowFlag = reader.Flag();
    // An absent window sets the offsets to 0, so an object used again keeps no old cropping. The
    // offsets count chroma units: in 4:2:0, a bottom offset of 4 takes 8 lines off 1088 and leaves
    // 1080.
    for (uint32_t* const offset : {&confWinLeftOffset, &confWinRightOffset, &confWinTopOffset, &confWinBottomOffset})
        *offset = conformanceWindowFlag ? reader.Ue() : 0;
    bitDepthLumaMinus8 = static_cast<uint8_t>(reader.Ue());
    reader.SkipExpGolomb(); // bit_depth_chroma_minus8
    // Needed only for the width of the long-term POC fields further on.
    uint32_t const log2MaxPicOrderCntLsbMinus4 = reader.Ue();

    SkipCodingTools(reader, maxSubLayersMinus1);
    if (!SkipReferencePictures(reader, log2MaxPicOrderCntLsbMinus4))
        return false;
    reader.Skip(2); // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag

    // The reset is needed because vui.Parse returns early without timing information and then
    // leaves the later fields as they were.
    vui = {};
    vuiParametersPresentFlag = reader.Flag();
    if (vuiParametersPresentFlag)
        return vui.Parse(reader, maxSubLayersMinus1) || Refuse("Error parsing VUI parameters.");
    // Without a VUI the flag is inferred from the profile, and is set only if both source flags
    // are. HevcPicTiming_t::Parse uses it to know whether pic_struct is coded.
    vui.frameFieldInfoPresentFlag =
        profileTierLevel.generalProgressiveSourceFlag && profileTierLevel.generalInterlacedSourceFlag;
    return true;
}

// 7.3.2.3
bool HevcPps_t::Parse(HevcNal const& nal)
{
    RbspReader reader(nal.GetPayload());
    if (!HasBytes(reader, 2))
        return Refuse("PPS too small");
    reader.SkipExpGolomb(2); // pps_pic_parameter_set_id, pps_seq_parameter_set_id
    // HevcSlice_t::Parse needs this flag and the bit count below to find its way through the slice
    // header.
    dependentSliceSegmentsEnabledFlag = reader.Flag();
    reader.Skip(1); // output_flag_present_flag
    numExtraSliceHeaderBits = static_cast<uint8_t>(reader.U(3));
    return true;
}

// 7.3.6.1
bool HevcSlice_t::Parse(HevcNal const& nal, HevcPps_t const& pps)
{
    RbspReader reader(nal.GetPayload());
    if (!HasBytes(reader, 3))
        return Refuse("Slice too small");
    bool const firstSliceSegmentInPicFlag = reader.Flag();
    // Only IRAP pictures carry this flag. Reading it for others, or missing it here, would shift
    // the rest of the header by one bit.
    if (HevcNal::IsIrap(nal.GetUnitType()))
        reader.Skip(1);     // no_output_of_prior_pics_flag
    reader.SkipExpGolomb(); // slice_pic_parameter_set_id
    if (!firstSliceSegmentInPicFlag)
        return pps.dependentSliceSegmentsEnabledFlag && reader.Flag(); // dependent_slice_segment_flag

    // These reserved bits stand directly in front of slice_type, and only the PPS tells how many
    // there are.
    reader.Skip(pps.numExtraSliceHeaderBits);
    uint32_t const type = reader.Ue();
    // Tested before the cast, so that sliceType does not take a value above the last slice type,
    // I.
    if (type > static_cast<uint32_t>(SliceType_e::I))
        return Refuse("slice_type out of range: %u", type);
    sliceType = static_cast<SliceType_e>(type);
    return true;
}

// D.2.3
bool HevcPicTiming_t::Parse(RbspReader& reader, HevcVuiParameters_t const& vui)
{
    if (!reader.HasData())
        return Refuse("pic_timing message too small");
    // A message without pic_struct is valid; picStruct then keeps the value it had.
    if (!vui.frameFieldInfoPresentFlag)
        return true;
    uint32_t const value = reader.U(4);
    if (value > MAX_PIC_STRUCT)
        return Refuse("pic_struct out of range");
    picStruct = value;
    reader.Skip(2 + 1); // source_scan_type, duplicate_flag
    return true;
}

// D.2.28
bool HevcMasteringDisplay_t::Parse(RbspReader& reader)
{
    for (auto& primary : displayPrimaries)
        primary = ReadChromaticity(reader);
    whitePoint = ReadChromaticity(reader);
    // The maximum comes first here, whereas the dmon box of a JPEG 2000 unit starts with the
    // minimum.
    maxDisplayMasteringLuminance = reader.U(32);
    minDisplayMasteringLuminance = reader.U(32);
    return true;
}

// D.2.35
bool HevcContentLightLevel_t::Parse(RbspReader& reader)
{
    maxContentLightLevel = static_cast<uint16_t>(reader.U(16));
    maxPicAverageLightLevel = static_cast<uint16_t>(reader.U(16));
    return true;
}

// D.2.38
bool HevcAlternativeTransferCharacteristics_t::Parse(RbspReader& reader)
{
    preferredTransferCharacteristics = reader.B();
    return true;
}

} // namespace Vyr
