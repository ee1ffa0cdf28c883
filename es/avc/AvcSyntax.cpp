/*
 * Parses the AVC syntax that describes a stream: profile and level, SPS, VUI, HRD, picture timing
 * and the start of a slice header. Fields are read strictly in bitstream order, so unused ones
 * must be skipped at their exact width or all that follows is misread. The structures depend on
 * each other: the SPS gives bit widths to the slice header, and its VUI and HRD give them to
 * picture timing. Overruns are not checked at each read but through HasOverrun at chosen points.
 */
#include <vyr/es/avc/AvcSyntax.h>

#include "es/core/ParseFailure.h"

#include <algorithm>
#include <iterator>

namespace Vyr {
namespace {

using Profile_e = AvcProfileLevel_t::Profile_e;

constexpr uint8_t CONSTRAINT_SET1 = 0x40;
constexpr uint8_t CONSTRAINT_SET3 = 0x10;
constexpr uint8_t CONSTRAINT_SET4 = 0x08;
constexpr uint8_t CONSTRAINT_SET5 = 0x04;
constexpr uint8_t RESERVED_ZERO_2BITS = 0x03;

constexpr uint32_t CHROMA_420 = 1;
constexpr uint32_t CHROMA_444 = 3;
// Keeps the resulting field width, the value plus 4, within 16 bits.
constexpr uint32_t MAX_LOG2_MINUS4 = 12;
constexpr uint32_t MAX_REF_FRAMES_IN_CYCLE = 255;
constexpr uint32_t MAX_CPB_CNT_MINUS1 = 31;

constexpr char const* SCALING_LIST_TRUNCATED = "Failed to parse scaling list: SPS too small";

// A rule fits when profileIdc is equal and at least the listed flags are set; further flags do not
// matter. Rules with flags must therefore stand before the one without flags for the same
// profileIdc, which would otherwise hide them.
struct ProfileRule_t {
    uint32_t profileIdc;
    uint8_t constraints; ///< The flags that must be set.
    Profile_e profile;
};

// Annexes A, G, H, I and J. The first rule that fits holds.
constexpr ProfileRule_t PROFILE_RULES[] = {
    {66, CONSTRAINT_SET1, Profile_e::ConstrainedBaseline},
    {66, 0, Profile_e::Baseline},
    {77, 0, Profile_e::Main},
    {88, 0, Profile_e::Extended},
    {100, CONSTRAINT_SET4 | CONSTRAINT_SET5, Profile_e::ConstrainedHigh},
    {100, CONSTRAINT_SET4, Profile_e::ProgressiveHigh},
    {100, 0, Profile_e::High},
    {110, CONSTRAINT_SET3, Profile_e::High10Intra},
    {110, 0, Profile_e::High10},
    {122, CONSTRAINT_SET3, Profile_e::High422Intra},
    {122, 0, Profile_e::High422},
    {244, CONSTRAINT_SET3, Profile_e::High444Intra},
    {244, 0, Profile_e::High444Predictive},
    {44, 0, Profile_e::Cavlc444Intra},
    {83, CONSTRAINT_SET5, Profile_e::ScalableConstrainedBaseline},
    {83, 0, Profile_e::ScalableBaseline},
    {86, CONSTRAINT_SET5, Profile_e::ScalableConstrainedHigh},
    {86, CONSTRAINT_SET3, Profile_e::ScalableHighIntra},
    {86, 0, Profile_e::ScalableHigh},
    {118, 0, Profile_e::MultiviewHigh},
    {128, 0, Profile_e::StereoHigh},
    {134, 0, Profile_e::MfcHigh},
    {135, 0, Profile_e::MfcDepthHigh},
    {138, 0, Profile_e::MultiviewDepthHigh},
    {139, 0, Profile_e::EnhancedMultiviewDepthHigh},
};

// profile_idc 100 with constraints 0x0C gives ConstrainedHigh, with 0x08 ProgressiveHigh and with
// 0x00 High. An unlisted profile_idc gives Unrecognised, which does not make the parse fail.
Profile_e RecogniseProfile(uint32_t profileIdc, uint8_t constraints)
{
    for (auto const& rule : PROFILE_RULES) {
        if (rule.profileIdc == profileIdc && (constraints & rule.constraints) == rule.constraints)
            return rule.profile;
    }
    return Profile_e::Unrecognised;
}

// Tells whether the SPS carries chroma format, bit depth and scaling matrix fields after its id. A
// wrong answer would shift the reading of the fields that follow.
bool HasChromaFields(uint32_t profileIdc)
{
    constexpr uint32_t PROFILES[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::ranges::count(PROFILES, profileIdc) != 0;
}

// 7.3.2.1.1.1
void SkipScalingList(RbspReader& reader, size_t size)
{
    // A running value of zero means the rest of the list is not coded, so reading must stop there:
    // a first delta of -8 gives 8 - 8 = 0 and ends the list after one code. The cast wraps modulo
    // 256, as the standard asks, so 8 - 10 becomes 254.
    uint8_t nextScale = 8;
    for (size_t i = 0; i < size && nextScale != 0; ++i)
        nextScale = static_cast<uint8_t>(nextScale + static_cast<uint32_t>(reader.Se())); // delta_scale
}

AvcSps_t::Fault_e ReadChromaFields(RbspReader& reader, AvcSps_t& sps)
{
    using enum AvcSps_t::Fault_e;
    sps.chromaFormatIdc = reader.Ue();
    // An overrun is asked about first, so that a cut-off SPS is reported as Truncated and not as a
    // bad chroma format.
    if (sps.chromaFormatIdc > CHROMA_444)
        return reader.HasOverrun() ? Truncated : ChromaFormat;
    sps.separateColourPlaneFlag = sps.chromaFormatIdc == CHROMA_444 && reader.Flag();
    sps.bitDepthLumaMinus8 = static_cast<uint8_t>(reader.Ue());
    reader.SkipExpGolomb(); // bit_depth_chroma_minus8
    reader.Skip(1);         // qpprime_y_zero_transform_bypass_flag
    if (!reader.Flag())     // seq_scaling_matrix_present_flag
        return None;
    // Six 4x4 lists of 16 entries come first, then the 8x8 lists of 64: two of them, or six for
    // 4:4:4.
    for (int i = 0; i < (sps.chromaFormatIdc == CHROMA_444 ? 12 : 8); ++i) {
        if (reader.Flag()) // seq_scaling_list_present_flag
            SkipScalingList(reader, i < 6 ? 16 : 64);
    }
    return reader.HasOverrun() ? ScalingList : None;
}

/// False when a bit width or a count is out of range.
bool ReadPictureNumbering(RbspReader& reader, AvcSps_t& sps)
{
    // Clamps before narrowing, so that 256 cannot turn into 0, and reports whether the value was
    // in range.
    auto const readLog2 = [&reader](uint8_t& field) {
        uint32_t const value = reader.Ue();
        field = static_cast<uint8_t>(std::min(value, MAX_LOG2_MINUS4));
        return value <= MAX_LOG2_MINUS4;
    };
    if (!readLog2(sps.log2MaxFrameNumMinus4))
        return false;
    sps.picOrderCntType = reader.Ue();
    // Type 0 sends the order count in the slice header and needs its width. Type 1 carries a cycle
    // of offsets, which is only stepped over.
    if (sps.picOrderCntType == 0)
        return readLog2(sps.log2MaxPicOrderCntLsbMinus4);
    if (sps.picOrderCntType == 1) {
        reader.Skip(1);          // delta_pic_order_always_zero_flag
        reader.SkipExpGolomb(2); // offset_for_non_ref_pic, offset_for_top_to_bottom_field
        uint32_t const numRefFramesInPicOrderCntCycle = reader.Ue();
        if (numRefFramesInPicOrderCntCycle > MAX_REF_FRAMES_IN_CYCLE)
            return false;
        reader.SkipExpGolomb(numRefFramesInPicOrderCntCycle); // offset_for_ref_frame
    }
    return true;
}

// D.1.3, from ct_type on
AvcPicTiming_t::CtType_e ReadClockTimestamp(RbspReader& reader, AvcHrdParameters_t const& hrd)
{
    auto const ctType = static_cast<AvcPicTiming_t::CtType_e>(reader.U(2));
    reader.Skip(1 + 5); // nuit_field_based_flag, counting_type
    bool const fullTimestampFlag = reader.Flag();
    reader.Skip(1 + 1 + 8);                // discontinuity_flag, cnt_dropped_flag, n_frames
    // A full timestamp has all three fields and no flags. Otherwise a flag precedes each field,
    // and a clear one ends the group, since minutes need seconds and hours need minutes: flags 1
    // then 0 consume 1 + 6 + 1 bits.
    for (size_t const width : {6, 6, 5}) { // seconds, minutes, hours
        if (!fullTimestampFlag && !reader.Flag())
            break;
        reader.Skip(width);
    }
    reader.Skip(hrd.timeOffsetLength);
    return ctType;
}

} // namespace

// The caller must have set profileIdc already; only the constraint flags and level_idc are read
// here.
bool AvcProfileLevel_t::Parse(RbspReader& reader)
{
    if (!reader.HasData())
        return Refuse("PL too small");
    uint8_t const constraints = reader.B();
    if (constraints & RESERVED_ZERO_2BITS)
        return Refuse("reserved_zero_2bits not present");
    uint32_t const levelIdc = reader.U(8);
    profile = RecogniseProfile(profileIdc, constraints);
    level = levelIdc == 11 && (constraints & CONSTRAINT_SET3) ? LEVEL_1B : levelIdc;
    return true;
}

bool AvcScalingList_t::Parse(RbspReader& reader, size_t size)
{
    SkipScalingList(reader, size);
    return !reader.HasOverrun() || Refuse(SCALING_LIST_TRUNCATED);
}

// E.1.2
bool AvcHrdParameters_t::Parse(RbspReader& reader)
{
    uint32_t const cpbCntMinus1 = reader.Ue();
    if (cpbCntMinus1 > MAX_CPB_CNT_MINUS1)
        return reader.HasOverrun() ? Refuse("HRD too small") : Refuse("cpb_cnt_minus1 out of range %u", cpbCntMinus1);
    reader.Skip(4 + 4); // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i <= cpbCntMinus1; ++i) {
        reader.SkipExpGolomb(2); // bit_rate_value_minus1, cpb_size_value_minus1
        reader.Skip(1);          // cbr_flag
    }
    reader.Skip(5); // initial_cpb_removal_delay_length_minus1
    // AvcPicTiming_t::Parse needs these widths to step over its fields. The first two stay stored
    // minus one, timeOffsetLength as it is coded.
    cpbRemovalDelayLengthMinus1 = static_cast<uint8_t>(reader.U(5));
    dpbOutputDelayLengthMinus1 = static_cast<uint8_t>(reader.U(5));
    timeOffsetLength = static_cast<uint8_t>(reader.U(5));
    return true;
}

// E.1.1
bool AvcVuiParameters_t::Parse(RbspReader& reader)
{
    ParsePictureFormat(reader);
    transferCharacteristics = std::min(transferCharacteristics, static_cast<uint32_t>(TransChars_e::Reserved));
    timingInfoPresentFlag = reader.Flag();
    if (timingInfoPresentFlag) {
        numUnitsInTick = reader.U(32);
        timeScale = reader.U(32);
        reader.Skip(1); // fixed_frame_rate_flag
    }
    if (reader.HasOverrun())
        return Refuse("VUI too small");

    // Some encoders cut the rest short, which does no harm to the fields above.
    for (bool* const present : {&nalHrdParametersPresentFlag, &vclHrdParametersPresentFlag}) {
        *present = reader.Flag();
        // Both sets are read into the same hrd, so when both are present the VCL values remain.
        if (*present && !hrd.Parse(reader))
            return Refuse("Error parsing hrd_parameters.");
    }
    if (nalHrdParametersPresentFlag || vclHrdParametersPresentFlag)
        reader.Skip(1); // low_delay_hrd_flag
    else
        hrd.timeOffsetLength = 24;
    picStructPresentFlag = reader.Flag();
    if (reader.Flag()) { // bitstream_restriction_flag
        reader.Skip(1);
        reader.SkipExpGolomb(6);
    }
    return true;
}

// 7.3.2.1.1
bool AvcSps_t::Parse(AvcNal const& nal)
{
    RbspReader reader(nal.GetPayload());
    // The size is captured before the first read, so the message gives the full payload length
    // even when the failure comes late.
    auto const refuseAsTooSmall = [size = reader.GetBytesRemaining()] {
        return Refuse("SPS too small: %zu bytes", size);
    };
    if (reader.GetBitsRemaining() < 24)
        return refuseAsTooSmall();
    profileLevel.profileIdc = reader.U(8);
    if (!profileLevel.Parse(reader))
        return Refuse("Error parsing profile and level");

    switch (ParseFrameCoding(reader)) {
    case Fault_e::None: break;
    case Fault_e::Truncated: return refuseAsTooSmall();
    case Fault_e::ChromaFormat: return Refuse("chroma_format_idc out of range");
    case Fault_e::ScalingList: Refuse(SCALING_LIST_TRUNCATED); return Refuse("Failed to parse scaling list.");
    case Fault_e::OutOfRange: return Refuse("SPS picture numbering out of range");
    }

    // Clears what an earlier parse left, since an SPS without VUI must not keep old timing or HRD
    // values.
    vui = {};
    bool const vuiParametersPresentFlag = reader.Flag();
    return !vuiParametersPresentFlag || vui.Parse(reader) || Refuse("Error parsing VUI parameters.");
}

// Starts right after level_idc and needs profileLevel.profileIdc set. After a fault the members
// may be half updated; AvcDefragmenter, which calls this directly, parses into a local object and
// keeps it only on None.
AvcSps_t::Fault_e AvcSps_t::ParseFrameCoding(RbspReader& reader)
{
    reader.SkipExpGolomb(); // seq_parameter_set_id
    // In force when the profile carries no chroma fields: 4:2:0, 8 bits, no separate planes.
    chromaFormatIdc = CHROMA_420;
    separateColourPlaneFlag = false;
    bitDepthLumaMinus8 = 0;
    if (HasChromaFields(profileLevel.profileIdc)) {
        if (Fault_e const fault = ReadChromaFields(reader, *this); fault != Fault_e::None)
            return fault;
    }
    // Separate colour planes are each coded like monochrome, hence 0 although chromaFormatIdc is
    // 3.
    chromaArrayType = separateColourPlaneFlag ? 0 : static_cast<uint8_t>(chromaFormatIdc);

    if (!ReadPictureNumbering(reader, *this))
        return reader.HasOverrun() ? Fault_e::Truncated : Fault_e::OutOfRange;
    reader.SkipExpGolomb(); // max_num_ref_frames
    reader.Skip(1);         // gaps_in_frame_num_value_allowed_flag
    picWidthInMbsMinus1 = reader.Ue();
    picHeightInMapUnitsMinus1 = reader.Ue();
    frameMbsOnlyFlag = reader.Flag();
    mbAdaptiveFrameFieldFlag = !frameMbsOnlyFlag && reader.Flag();
    reader.Skip(1); // direct_8x8_inference_flag
    bool const frameCroppingFlag = reader.Flag();
    // The list follows bitstream order. Without cropping nothing is read and the offsets become 0.
    for (uint32_t* const offset :
         {&frameCropLeftOffset, &frameCropRightOffset, &frameCropTopOffset, &frameCropBottomOffset})
        *offset = frameCroppingFlag ? reader.Ue() : 0;
    return reader.HasOverrun() ? Fault_e::Truncated : Fault_e::None;
}

// D.1.3
bool AvcPicTiming_t::Parse(RbspReader& reader, AvcVuiParameters_t const& vui)
{
    // Indexed by pic_struct: a frame or single field has one timestamp, a field pair two, three
    // fields three; frame doubling (7) has two and tripling (8) three.
    constexpr unsigned NUM_CLOCK_TS[] = {1, 1, 1, 2, 2, 3, 3, 2, 3}; // Table D-1

    if (!reader.HasData())
        return Refuse("pic_timing message too small");
    if (vui.nalHrdParametersPresentFlag || vui.vclHrdParametersPresentFlag) {
        reader.Skip(vui.hrd.cpbRemovalDelayLengthMinus1 + 1);
        reader.Skip(vui.hrd.dpbOutputDelayLengthMinus1 + 1);
    }
    if (!vui.picStructPresentFlag) {
        picStruct = NO_PIC_STRUCT;
        return true;
    }
    picStruct = reader.U(4);
    ctType = CtType_e::NoTimestamp;
    // Values of 9 and above fail the first test, which also guards the table index. When several
    // timestamps are present, the last one sets ctType.
    for (unsigned i = 0; picStruct < std::size(NUM_CLOCK_TS) && i < NUM_CLOCK_TS[picStruct]; ++i) {
        if (reader.Flag()) // clock_timestamp_flag
            ctType = ReadClockTimestamp(reader, vui.hrd);
    }
    return true;
}

// 7.3.3
bool AvcSlice_t::Parse(AvcNal const& nal, bool full, AvcSps_t const& sps)
{
    using enum SliceType_e;
    constexpr SliceType_e SLICE_TYPES[] = {P, B, I, Sp, Si, P, B, I, Sp, Si}; // Table 7-6

    RbspReader reader(nal.GetPayload());
    reader.SkipExpGolomb(); // first_mb_in_slice
    uint32_t const type = reader.Ue();
    if (reader.HasOverrun())
        return Refuse("Slice too small");
    if (type >= std::size(SLICE_TYPES))
        return Refuse("slice_type out of range.");
    sliceType = SLICE_TYPES[type];
    if (full)
        ParsePictureIdentity(reader, nal.GetUnitType() == AvcNal::UnitType_e::IdrSlice, sps);
    return !reader.HasOverrun() || Refuse("Slice too small");
}

// The reader must stand just after slice_type. The SPS has to be the one the slice refers to,
// because it decides which fields are present and how wide they are. AvcDefragmenter compares the
// results to detect a new picture.
void AvcSlice_t::ParsePictureIdentity(RbspReader& reader, bool isIdr, AvcSps_t const& sps)
{
    reader.SkipExpGolomb(); // pic_parameter_set_id
    if (sps.separateColourPlaneFlag)
        reader.Skip(2); // colour_plane_id
    // Between 4 and 16 bits, as the SPS parser limits the stored value to 12.
    frameNum = reader.U(sps.log2MaxFrameNumMinus4 + 4);
    fieldPicFlag = !sps.frameMbsOnlyFlag && reader.Flag();
    if (fieldPicFlag)
        reader.Skip(1); // bottom_field_flag
    idrPicId = isIdr ? reader.Ue() : 0;
    picOrderCntLsb = sps.picOrderCntType == 0 ? reader.U(sps.log2MaxPicOrderCntLsbMinus4 + 4) : 0;
}

} // namespace Vyr
