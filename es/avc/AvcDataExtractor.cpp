/*
 * Turns AVC access units into stream information, closed captions and pictures tagged with a frame
 * type. PutAu drives it: small finder functions pull the slice, the SPS and the SEI messages out
 * of the unit, and the Extract functions copy the parsed fields into VideoCodecInfo_t or
 * VideoAccessUnit. A unit without a usable SPS does not update the stored information, so its
 * picture carries what was known before. The scan type is settled in steps, from the SPS to
 * picture timing to the first slice, each tried only while it is still Unknown.
 */
#include <vyr/es/avc/AvcDataExtractor.h>

#include <vyr/es/avc/AvcAu.h>
#include <vyr/es/avc/AvcSyntax.h>

#include "es/core/SeiWalk.h"
#include "es/core/VideoFormat.h"

#include <qen/Log.h>

namespace Vyr {
namespace {

using namespace VideoFormat;
using AvcProfile_e = AvcProfileLevel_t::Profile_e;
using Profile_e = VideoCodecInfo_t::Profile_e;
using Level_e = VideoCodecInfo_t::Level_e;
using ScanType_e = PictureInfo_t::ScanType_e;
using FrameType_e = VideoAccessUnit::FrameType_e;

// Several stream profiles share one reported profile, such as ConstrainedHigh and ProgressiveHigh
// under High. Profiles without a row, the scalable and multiview ones among them, are reported as
// Unknown.
constexpr Mapping_t<AvcProfile_e, Profile_e> PROFILES[] = {
    {AvcProfile_e::Baseline, Profile_e::Baseline},
    {AvcProfile_e::ConstrainedBaseline, Profile_e::ConstrainedBaseline},
    {AvcProfile_e::Main, Profile_e::Main},
    {AvcProfile_e::Extended, Profile_e::Extended},
    {AvcProfile_e::High, Profile_e::High},
    {AvcProfile_e::ConstrainedHigh, Profile_e::High},
    {AvcProfile_e::ProgressiveHigh, Profile_e::High},
    {AvcProfile_e::High10, Profile_e::High10},
    {AvcProfile_e::High10Intra, Profile_e::High10Intra},
    {AvcProfile_e::High422, Profile_e::High422},
    {AvcProfile_e::High422Intra, Profile_e::High422Intra},
    {AvcProfile_e::High444Predictive, Profile_e::High444},
    {AvcProfile_e::High444Intra, Profile_e::High444Intra},
    {AvcProfile_e::Cavlc444Intra, Profile_e::High444Intra},
};

// Keys are level_idc, ten times the level number, so 41 is level 4.1. LEVEL_1B is the exception:
// the profile parser stores it for level_idc 11 with constraint_set3.
constexpr Mapping_t<uint32_t, Level_e> LEVELS[] = {
    {10, Level_e::L1},   {11, Level_e::L1_1}, {12, Level_e::L1_2}, {13, Level_e::L1_3},
    {20, Level_e::L2},   {21, Level_e::L2_1}, {22, Level_e::L2_2}, {30, Level_e::L3},
    {31, Level_e::L3_1}, {32, Level_e::L3_2}, {40, Level_e::L4},   {41, Level_e::L4_1},
    {42, Level_e::L4_2}, {50, Level_e::L5},   {51, Level_e::L5_1}, {52, Level_e::L5_2},
    {60, Level_e::L6},   {61, Level_e::L6_1}, {62, Level_e::L6_2}, {AvcProfileLevel_t::LEVEL_1B, Level_e::L1b},
};

// A raster for which a sample aspect code implies a display aspect. The code alone is not enough:
// 4 means 4:3 at 528x576 but 16:9 at 720x576.
struct NominalAspect_t {
    uint32_t aspectRatioIdc;
    uint64_t width;
    uint64_t height;
    Ratio_t aspect;
};

// The examples of Table E-1, whose rasters include horizontal overscan.
constexpr NominalAspect_t NOMINAL_ASPECTS[] = {
    {2, 720, 576, {4, 3}},    {2, 352, 288, {4, 3}},   {3, 720, 480, {4, 3}},     {3, 352, 240, {4, 3}},
    {4, 528, 576, {4, 3}},    {4, 720, 576, {16, 9}},  {5, 528, 480, {4, 3}},     {5, 720, 480, {16, 9}},
    {6, 352, 576, {4, 3}},    {6, 480, 576, {16, 9}},  {7, 352, 480, {4, 3}},     {7, 480, 480, {16, 9}},
    {8, 352, 576, {16, 9}},   {9, 352, 480, {16, 9}},  {10, 480, 576, {4, 3}},    {11, 480, 480, {4, 3}},
    {12, 528, 576, {16, 9}},  {13, 528, 480, {16, 9}}, {14, 1440, 1080, {16, 9}}, {15, 1280, 1080, {16, 9}},
    {16, 960, 1080, {16, 9}},
};

// An exact table match wins over arithmetic, because overscan makes the computed ratio miss the
// nominal one. For code 2 (12:11) at 720x576, 720 * 12 / (576 * 11) is about 1.364 and not 4:3.
Ratio_t GetNominalAspect(PictureInfo_t const& picture, AvcVuiParameters_t const& vui)
{
    for (auto const& row : NOMINAL_ASPECTS) {
        if (row.aspectRatioIdc == vui.aspectRatioIdc && row.width == picture.width && row.height == picture.height)
            return row.aspect;
    }
    return GetDisplayAspect(picture, GetSampleAspect(vui));
}

// 7.4.2.1.1
void SetCroppedSize(PictureInfo_t& picture, AvcSps_t const& sps)
{
    constexpr uint32_t MACROBLOCK_SIZE = 16;
    Subsampling_t const subsampling = GetSubsampling(sps.chromaFormatIdc);
    // Crop offsets count in chroma samples, so with 4:2:0 each step removes two luma samples.
    Subsampling_t const cropUnit = sps.chromaArrayType == 0 ? Subsampling_t{} : subsampling;
    // Where fields are allowed, a map unit spans two macroblock rows, so height and vertical crop
    // both double. With picHeightInMapUnitsMinus1 33, 4:2:0 and a bottom crop of 2, the height is
    // 2 * (16 * 34 - 2 * 2) = 1080.
    uint32_t const fields = sps.frameMbsOnlyFlag ? 1 : 2;
    SetSize(picture,
            MACROBLOCK_SIZE * (sps.picWidthInMbsMinus1 + 1) -
                cropUnit.width * (sps.frameCropLeftOffset + sps.frameCropRightOffset),
            fields * (MACROBLOCK_SIZE * (sps.picHeightInMapUnitsMinus1 + 1) -
                      cropUnit.height * (sps.frameCropTopOffset + sps.frameCropBottomOffset)));
}

bool GetSpsFromAu(AvcAu const& au, AvcSps_t& sps)
{
    AvcNal nal;
    return au.GetNalByType(AvcNal::UnitType_e::Sps, nal) && sps.Parse(nal);
}

/// Without an SPS, the slice type alone.
bool GetSliceFromAu(AvcAu const& au, AvcSlice_t& slice, AvcSps_t const* sps = nullptr)
{
    AvcNal nal;
    return au.GetFirstNalSlice(nal) && slice.Parse(nal, sps != nullptr, sps ? *sps : AvcSps_t{});
}

/// Offers the SEI messages of the unit, in order, until one is taken.
template <typename Take>
bool FindSeiMessage(AvcAu const& au, Take take)
{
    AvcNal nal;
    for (size_t i = 0; i < au.GetNalCount(); ++i) {
        if (!au.GetNalByIndex(i, nal) || nal.GetUnitType() != AvcNal::UnitType_e::Sei)
            continue;
        for (SeiWalk message(nal.GetPayload()); message.Next();) {
            if (take(message))
                return true;
        }
    }
    return false;
}

// Only the first pic_timing message counts: the callback takes it even if parsing fails, which
// ends the search, and isParsed carries the real outcome. The VUI of the SPS supplies the field
// widths.
bool GetPicTimingFromAu(AvcAu const& au, AvcSps_t const& sps, AvcPicTiming_t& timing)
{
    bool isParsed = false;
    FindSeiMessage(au, [&](SeiWalk const& message) {
        if (message.GetType() != SeiMessage_t::PayloadType_e::PicTiming)
            return false;
        RbspReader reader = message.GetReader();
        isParsed = timing.Parse(reader, sps.vui);
        return true;
    });
    return isParsed;
}

bool Extract708DataFromAu(AvcAu const& au, CcPacket_t& packet)
{
    // Set even when no message yields captions; the return value tells whether data was filled.
    packet.pts = au.GetPts();
    return FindSeiMessage(au, [&](SeiWalk const& message) { return message.GetCcData(packet.data); });
}

void ExtractDataFromSps(AvcSps_t const& sps, VideoCodecInfo_t& info)
{
    PictureInfo_t& picture = info.picture;
    AvcProfile_e const profile = sps.profileLevel.profile;

    // The size has to come before the aspect, which is looked up by the width and height in
    // picture.
    SetCroppedSize(picture, sps);
    SetPixelFormat(picture, sps.chromaFormatIdc, sps.bitDepthLumaMinus8 + 8);
    // If none of these holds, the scan type stays open and ExtractInfo looks further.
    if (sps.frameMbsOnlyFlag || profile == AvcProfile_e::ConstrainedHigh || profile == AvcProfile_e::ProgressiveHigh)
        picture.scanType = ScanType_e::Progressive;
    SetDisplayAspect(info, GetNominalAspect(picture, sps.vui));
    // A tick lasts one field, hence the factor 2: timeScale 60000 and numUnitsInTick 1001 give
    // 60000 / 2002, about 29.97 frames a second.
    if (sps.vui.timingInfoPresentFlag)
        SetFrameRate(picture, {sps.vui.timeScale, 2 * sps.vui.numUnitsInTick});
    picture.transferCharacteristic = GetTransferCharacteristic(sps.vui);
    info.profile = LookUp(PROFILES, profile).value_or(Profile_e::Unknown);
    info.level = LookUp(LEVELS, sps.profileLevel.level).value_or(Level_e::Unknown);
}

void ExtractDataFromPicTiming(AvcPicTiming_t const& timing, VideoCodecInfo_t& info)
{
    constexpr uint32_t MAX_PIC_STRUCT = 8;
    if (timing.picStruct <= MAX_PIC_STRUCT)
        SetPicStruct(info, timing.picStruct);
    // Applied after pic_struct, so an explicit progressive or interlaced mark has the last word.
    // Other values leave the scan type alone.
    if (timing.ctType == AvcPicTiming_t::CtType_e::Progressive)
        info.picture.scanType = ScanType_e::Progressive;
    else if (timing.ctType == AvcPicTiming_t::CtType_e::Interlaced)
        info.picture.scanType = ScanType_e::Interlaced;
}

/// Where the SPS allows fields, picture timing decides the scan type, and failing that the first slice.
VideoCodecInfo_t ExtractInfo(AvcAu const& au, AvcSps_t const& sps)
{
    VideoCodecInfo_t info;
    ExtractDataFromSps(sps, info);

    // A reference, so the second check below sees what ExtractDataFromPicTiming wrote into info.
    ScanType_e& scanType = info.picture.scanType;
    if (AvcPicTiming_t timing; scanType == ScanType_e::Unknown && GetPicTimingFromAu(au, sps, timing))
        ExtractDataFromPicTiming(timing, info);
    // A slice that cannot be read counts as progressive, so the result is never Unknown.
    if (scanType == ScanType_e::Unknown) {
        AvcSlice_t slice;
        scanType =
            GetSliceFromAu(au, slice, &sps) && slice.fieldPicFlag ? ScanType_e::Interlaced : ScanType_e::Progressive;
    }
    return info;
}

void ExtractDataFromSlice(AvcSlice_t const& slice, VideoAccessUnit& unit)
{
    // SP and SI slices reach the default, which logs and leaves the unit's frame type as
    // constructed.
    switch (slice.sliceType) {
    case AvcSlice_t::SliceType_e::B: unit.SetFrameType(FrameType_e::B); break;
    case AvcSlice_t::SliceType_e::P: unit.SetFrameType(FrameType_e::P); break;
    case AvcSlice_t::SliceType_e::I: unit.SetFrameType(FrameType_e::I); break;
    default: Qen::MyPrintf("Unable to determine AVC frame type");
    }
}

} // namespace

void AvcDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* const au = dynamic_cast<AvcAu const*>(&unit);
    if (!au) {
        Qen::MyPrintf("Access unit not Avc.");
        return;
    }
    AddBytes(au->GetSize());

    AvcSlice_t slice;
    // slice_type can be read without an SPS, so the frame type is found even in units that carry
    // none.
    bool const hasSlice = GetSliceFromAu(*au, slice);
    if (AvcSps_t sps; GetSpsFromAu(*au, sps))
        UpdateInfo(ExtractInfo(*au, sps));
    if (CcPacket_t packet; Extract708DataFromAu(*au, packet))
        PublishCcPacket(packet);

    // Built after UpdateInfo, so that a new SPS already applies to the picture it arrived with.
    VideoAccessUnit picture(*au, GetInfo());
    if (hasSlice)
        ExtractDataFromSlice(slice, picture);
    Publish(picture);
}

} // namespace Vyr
