/*
 * Extracts stream information from HEVC access units and publishes each unit with it. PutAu walks
 * the NAL units in order: parameter sets and SEI messages fill m_WorkingInfo, which carries over
 * from unit to unit, and a slice header supplies the frame type. The result then goes through
 * UpdateInfo, and the picture is published with what GetInfo returns. Order matters, because
 * timing messages need an earlier SPS and slices an earlier PPS.
 */
#include <vyr/es/hevc/HevcDataExtractor.h>

#include "es/core/SeiWalk.h"
#include "es/core/VideoFormat.h"

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

using namespace VideoFormat;
using Profile_e = VideoCodecInfo_t::Profile_e;
using Level_e = VideoCodecInfo_t::Level_e;
using ScanType_e = PictureInfo_t::ScanType_e;

// A code that is not listed leaves the previous profile in place.
constexpr Mapping_t<uint32_t, Profile_e> PROFILES[] = {
    {1, Profile_e::Main},
    {2, Profile_e::HevcMain10},
    {3, Profile_e::HevcMainStillPicture},
    {4, Profile_e::HevcRangeExtensions},
    {5, Profile_e::HevcHighThroughput},
};

// The codes are 30 times the level number, so level 4.1 is 123.
constexpr Mapping_t<uint32_t, Level_e> LEVELS[] = {
    {30, Level_e::L1},  {60, Level_e::L2},    {63, Level_e::L2_1},  {90, Level_e::L3},    {93, Level_e::L3_1},
    {120, Level_e::L4}, {123, Level_e::L4_1}, {150, Level_e::L5},   {153, Level_e::L5_1}, {156, Level_e::L5_2},
    {180, Level_e::L6}, {183, Level_e::L6_1}, {186, Level_e::L6_2},
};

/// Unknown leaves it to the picture timing messages.
ScanType_e GetScanType(HevcSps_t const& sps)
{
    // The two source flags decide only when they differ. If both or neither are set, fieldSeqFlag
    // can still show interlaced material.
    HevcProfileTierLevel_t const& source = sps.profileTierLevel;
    if (source.generalProgressiveSourceFlag != source.generalInterlacedSourceFlag)
        return source.generalProgressiveSourceFlag ? ScanType_e::Progressive : ScanType_e::Interlaced;
    return sps.vui.fieldSeqFlag ? ScanType_e::Interlaced : ScanType_e::Unknown;
}

PictureInfo_t::Chromaticity_t ToCoordinates(HevcMasteringDisplay_t::Chromaticity_t coded)
{
    return ToChromaticity(coded.x, coded.y);
}

} // namespace

void HevcDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* const au = dynamic_cast<HevcAu const*>(&unit);
    if (!au) {
        Qen::MyPrintf("Access unit not Hevc.");
        return;
    }
    // Counted before parsing, so that a unit that fails to parse still adds to the bitrate.
    AddBytes(au->GetSize());

    if (!ExtractDataFromAu(*au)) {
        Qen::MyPrintf("Failed to parse HEVC Access Unit");
        return;
    }
    // An SPS without timing has put a rate of 0 into the working record. Until timestamps yield a
    // rate, the published one is copied back, so that a known rate is not overwritten.
    if (m_FrameRateMissing && !InferFramerateFromPts(*au)) {
        PictureInfo_t const& published = GetInfo().picture;
        SetFrameRate(m_WorkingInfo.picture, {published.frameRateNumerator, published.frameRateDenominator});
    }
    // Must come before the picture is built, which takes its information from GetInfo.
    UpdateInfo(m_WorkingInfo);

    VideoAccessUnit picture(*au, GetInfo());
    PopulateCodec(picture);
    Publish(picture);
}

bool HevcDataExtractor::ExtractDataFromAu(HevcAu const& au)
{
    m_UnitHasSlice = false;
    HevcNal nal;
    for (size_t i = 0; i < au.GetNalCount(); ++i) {
        if (!au.GetNalByIndex(i, nal)) {
            Qen::MyPrintf("HEVC NAL Missing");
            // A missing NAL unit is skipped and does not fail the access unit; only a broken SEI
            // does that.
            continue;
        }
        switch (auto const type = nal.GetUnitType()) {
        case HevcNal::UnitType_e::Sps: ExtractDataFromSps(nal); break;
        case HevcNal::UnitType_e::Pps: ExtractDataFromPps(nal); break;
        case HevcNal::UnitType_e::PrefixSei:
            if (!ExtractDataFromSei(au, nal))
                return false;
            break;
        default:
            // One parsed slice per unit is enough for the frame type. The flag stays clear while
            // there is no PPS, so later slices are still tried.
            if (!m_UnitHasSlice && HevcAu::ContainsSliceSegment(type))
                ExtractDataFromSlice(nal);
        }
    }
    return true;
}

void HevcDataExtractor::ExtractDataFromSps(HevcNal const& nal)
{
    HevcSps_t sps;
    // Parsing into a local keeps the previous SPS and the working record intact on failure.
    if (!sps.Parse(nal))
        return;
    m_Sps = sps;

    VideoCodecInfo_t& info = m_WorkingInfo;
    PictureInfo_t& picture = info.picture;
    // The cropping offsets count chroma units: with 4:2:0, a coded height of 1088 and a bottom
    // offset of 4 leave 1088 - 2 * 4 = 1080 lines.
    Subsampling_t const cropUnit = GetSubsampling(sps.chromaFormatIdc);
    // In a field sequence each coded picture is one field. Doubling turns 540 lines into 1080, and
    // a time scale of 50 with 1 unit per tick into 50/2, or 25 frames per second.
    uint32_t const picturesPerFrame = sps.vui.fieldSeqFlag ? 2 : 1;
    SetSize(picture, sps.picWidthInLumaSamples - cropUnit.width * (sps.confWinLeftOffset + sps.confWinRightOffset),
            picturesPerFrame *
                (sps.picHeightInLumaSamples - cropUnit.height * (sps.confWinTopOffset + sps.confWinBottomOffset)));
    SetPixelFormat(picture, sps.chromaFormatIdc, sps.bitDepthLumaMinus8 + 8);
    picture.scanType = GetScanType(sps);
    // Uses the width and height set above.
    SetDisplayAspect(info, GetDisplayAspect(picture, GetSampleAspect(sps.vui)));
    // Widened to 64 bits first, so that the doubling cannot overflow.
    SetFrameRate(picture, {sps.vui.vuiTimeScale, uint64_t{sps.vui.vuiNumUnitsInTick} * picturesPerFrame});
    m_FrameRateMissing = picture.frameRateNumerator == 0;
    picture.transferCharacteristic = GetTransferCharacteristic(sps.vui);
    // A new SPS drops the HDR metadata; SEI messages that follow it set the flags again.
    picture.masteringDisplayPresent = false;
    picture.contentLightLevelPresent = false;

    HevcProfileTierLevel_t const& general = sps.profileTierLevel;
    info.profile = LookUp(PROFILES, general.generalProfileIdc).value_or(info.profile);
    info.level = LookUp(LEVELS, general.generalLevelIdc).value_or(info.level);
    info.tier = general.generalTierFlag ? VideoCodecInfo_t::Tier_e::High : VideoCodecInfo_t::Tier_e::Main;
}

void HevcDataExtractor::ExtractDataFromPps(HevcNal const& nal)
{
    if (!m_Pps)
        m_Pps.emplace();
    m_Pps->Parse(nal);
}

void HevcDataExtractor::ExtractDataFromSlice(HevcNal const& nal)
{
    // The slice header cannot be parsed without a PPS, so units before the first one get no frame
    // type.
    if (!m_Pps)
        return;
    m_UnitHasSlice = true;
    m_Slice.Parse(nal, *m_Pps);
}

bool HevcDataExtractor::ExtractDataFromSei(HevcAu const& au, HevcNal const& nal)
{
    using enum SeiMessage_t::PayloadType_e;
    SeiWalk message(nal.GetPayload());
    while (message.Next()) {
        RbspReader reader = message.GetReader();
        switch (message.GetType()) {
        case PicTiming: ExtractDataFromPicTiming(reader); break;
        case MasteringDisplay: ExtractDataFromMasteringDisplay(reader); break;
        case ContentLightLevel: ExtractDataFromContentLightLevel(reader); break;
        case AlternativeTransferCharacteristics: ExtractDataFromAlternativeTransferCharacteristics(reader); break;
        case ItuTT35:
            // The packet takes the access unit's timestamp and is published only if the message
            // yields caption data.
            if (CcPacket_t packet{.pts = au.GetPts()}; message.GetCcData(packet.data))
                PublishCcPacket(packet);
            break;
        }
    }
    // The loop ends both at the end of the payload and on an error, and this tells them apart.
    // False makes PutAu drop the unit.
    return !message.HasFailed();
}

void HevcDataExtractor::ExtractDataFromPicTiming(RbspReader& reader)
{
    // Only an SPS that left the scan type open lets a timing message decide it. Once one has,
    // later messages return here until another SPS resets the type.
    if (!m_Sps || m_WorkingInfo.picture.scanType != ScanType_e::Unknown)
        return;
    if (!m_Sps->vui.frameFieldInfoPresentFlag) {
        m_WorkingInfo.pictureStructure = VideoCodecInfo_t::PictureStructure_e::None;
        m_WorkingInfo.picture.scanType = ScanType_e::Progressive;
    } else if (HevcPicTiming_t timing; timing.Parse(reader, m_Sps->vui)) {
        SetPicStruct(m_WorkingInfo, timing.picStruct);
    }
}

void HevcDataExtractor::ExtractDataFromMasteringDisplay(RbspReader& reader)
{
    HevcMasteringDisplay_t message;
    message.Parse(reader);
    // Stays set for the following units until the next SPS clears it.
    m_WorkingInfo.picture.masteringDisplayPresent = true;
    PictureInfo_t::MasteringDisplay_t& display = m_WorkingInfo.picture.masteringDisplay;
    std::ranges::transform(message.displayPrimaries, display.primaries.begin(), ToCoordinates);
    display.whitePoint = ToCoordinates(message.whitePoint);
    display.minLuminance = ToLuminance(message.minDisplayMasteringLuminance);
    display.maxLuminance = ToLuminance(message.maxDisplayMasteringLuminance);
}

void HevcDataExtractor::ExtractDataFromContentLightLevel(RbspReader& reader)
{
    HevcContentLightLevel_t message;
    message.Parse(reader);
    m_WorkingInfo.picture.contentLightLevelPresent = true;
    m_WorkingInfo.picture.maxContentLightLevel = message.maxContentLightLevel;
    m_WorkingInfo.picture.maxFrameAverageLightLevel = message.maxPicAverageLightLevel;
}

void HevcDataExtractor::ExtractDataFromAlternativeTransferCharacteristics(RbspReader& reader)
{
    HevcAlternativeTransferCharacteristics_t message;
    message.Parse(reader);
    // Replaces the value taken from the SPS, and holds until another SPS writes its own.
    m_WorkingInfo.picture.transferCharacteristic =
        Translate(static_cast<TransChars_e>(message.preferredTransferCharacteristics));
}

bool HevcDataExtractor::InferFramerateFromPts(HevcAu const& au)
{
    if (au.GetPts().IsValid())
        m_FramerateAssessor.AddFrameTimestamp(au.GetPts().GetBase());
    PictureInfo_t& picture = m_WorkingInfo.picture;
    return m_UnitHasSlice && m_Slice.sliceType == HevcSlice_t::SliceType_e::I &&
           m_FramerateAssessor.CalcFps(picture.frameRateNumerator, picture.frameRateDenominator);
}

void HevcDataExtractor::PopulateCodec(VideoAccessUnit& unit) const
{
    using enum VideoAccessUnit::FrameType_e;
    // The order follows the coded values: 0 is B, 1 is P and 2 is I.
    constexpr VideoAccessUnit::FrameType_e FRAME_TYPES[] = {B, P, I}; // by slice_type
    // Without a parsed slice in this unit, m_Slice may still describe an earlier one, so the frame
    // type is left alone.
    if (m_UnitHasSlice)
        unit.SetFrameType(FRAME_TYPES[static_cast<size_t>(m_Slice.sliceType)]);
}

} // namespace Vyr
