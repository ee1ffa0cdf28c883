#include <vyr/es/mpeg2/Mpeg2VideoDataExtractor.h>

#include "es/core/VideoFormat.h"

#include <qen/Log.h>

namespace Vyr {
namespace {

using namespace VideoFormat;
using ScValue_e = Mpeg2VideoHeader::ScValue_e;
using ExtensionType_e = Mpeg2VideoHeader::ExtensionType_e;
using CodingType_e = Mpeg2VideoPictureHeader_t::CodingType_e;
using Mpeg2Profile_e = Mpeg2VideoSeqExtension_t::Profile_e;
using Mpeg2Level_e = Mpeg2VideoSeqExtension_t::Level_e;
using Profile_e = VideoCodecInfo_t::Profile_e;
using Level_e = VideoCodecInfo_t::Level_e;

// A profile without an entry here, such as MultiView, is reported as Unknown.
constexpr Mapping_t<Mpeg2Profile_e, Profile_e> PROFILES[] = {
    {Mpeg2Profile_e::Simple, Profile_e::Mpeg2Simple},
    {Mpeg2Profile_e::Main, Profile_e::Mpeg2Main},
    {Mpeg2Profile_e::Chroma422, Profile_e::Mpeg2Chroma422},
    {Mpeg2Profile_e::SnrScalable, Profile_e::Mpeg2SnrScalable},
    {Mpeg2Profile_e::SpatiallyScalable, Profile_e::Mpeg2SpatiallyScalable},
    {Mpeg2Profile_e::High, Profile_e::Mpeg2High},
};

constexpr Mapping_t<Mpeg2Level_e, Level_e> LEVELS[] = {
    {Mpeg2Level_e::Low, Level_e::Mpeg2Low},
    {Mpeg2Level_e::Main, Level_e::Mpeg2Main},
    {Mpeg2Level_e::High1440, Level_e::Mpeg2High1440},
    {Mpeg2Level_e::High, Level_e::Mpeg2High},
};

// Table 6-3
constexpr Mapping_t<uint32_t, Ratio_t> DISPLAY_ASPECTS[] = {{2, {4, 3}}, {3, {16, 9}}, {4, {221, 100}}};

// Table 6-4
constexpr Mapping_t<uint32_t, Ratio_t> FRAME_RATES[] = {
    {1, {24000, 1001}}, {2, {24, 1}}, {3, {25, 1}},       {4, {30000, 1001}},
    {5, {30, 1}},       {6, {50, 1}}, {7, {60000, 1001}}, {8, {60, 1}},
};

/// The duration of a frame in whole 90 kHz ticks; 0 for a reserved code.
uint64_t GetPtsOffset(uint32_t frameRateCode)
{
    // Multiplying before dividing keeps the precision: code 4 gives 90000 * 1001 / 30000 = 3003
    // ticks. Code 7 comes to 1501.5 and is cut to 1501.
    auto const rate = LookUp(FRAME_RATES, frameRateCode);
    return rate ? Pcr::BASE_FREQUENCY * rate->denominator / rate->numerator : 0;
}

template <typename Record>
bool ParseHeader(Mpeg2VideoHeader const& header, Record& record)
{
    // The reader starts at the start code, which Parse passes over itself.
    BitstreamReader reader(header.GetData());
    return record.Parse(reader);
}

template <typename Record>
bool GetExtensionFromAu(Mpeg2VideoAu const& au, ExtensionType_e type, Record& extension)
{
    Mpeg2VideoHeader header;
    return au.GetExtensionByType(type, header) && ParseHeader(header, extension);
}

bool GetSeqHeaderFromAu(Mpeg2VideoAu const& au, Mpeg2VideoSeqHeader_t& sequence)
{
    Mpeg2VideoHeader header;
    return au.GetFirstHeaderByType(ScValue_e::SequenceHeader, header) && ParseHeader(header, sequence);
}

bool GetPictureHeaderFromAu(Mpeg2VideoAu const& au, Mpeg2VideoPictureHeader_t& picture)
{
    Mpeg2VideoHeader header;
    return au.GetFirstHeaderByType(ScValue_e::Picture, header) && picture.Parse(header);
}

void ExtractDataFromSeqExtension(Mpeg2VideoSeqExtension_t const& extension, Mpeg2VideoSeqHeader_t& sequence,
                                 VideoCodecInfo_t& info)
{
    using enum PictureInfo_t::ScanType_e;
    // The sequence header holds the lower 12 bits of each size and the extension two more on top:
    // 3584 with an extension of 1 becomes 4096 + 3584 = 7680. The result goes back into the
    // caller's record, from which the size is set later.
    sequence.horizontalSize |= extension.horizontalSizeExtension << 12;
    sequence.verticalSize |= extension.verticalSizeExtension << 12;
    info.picture.scanType = extension.progressiveSequence ? Progressive : Interlaced;
    SetPixelFormat(info.picture, extension.chromaFormat, 8);
    info.profile = LookUp(PROFILES, extension.profile).value_or(Profile_e::Unknown);
    info.level = LookUp(LEVELS, extension.level).value_or(Level_e::Unknown);
}

// Parse has already folded larger codes into OTHER_TRANSFER_CHARACTERISTICS, so those leave the
// characteristic as it was.
void ExtractDataFromSeqDisplayExtension(Mpeg2VideoSeqDisplayExtension_t const& extension, VideoCodecInfo_t& info)
{
    // Table 6-8 agrees with H.264 as far as it is read.
    if (extension.colourDescription && extension.transferCharacteristics < extension.OTHER_TRANSFER_CHARACTERISTICS)
        info.picture.transferCharacteristic = Translate(static_cast<TransChars_e>(extension.transferCharacteristics));
}

void ExtractDataFromPictureCodingExtension(Mpeg2VideoPictureCodingExtension_t const& extension, VideoCodecInfo_t& info)
{
    using enum VideoCodecInfo_t::PictureStructure_e;
    constexpr VideoCodecInfo_t::PictureStructure_e STRUCTURES[] = {None, Field, Field, Frame}; // Table 6-14
    // The parser reads two bits, so the index is 0 to 3 and fits the table. Both field parities
    // map to Field.
    info.pictureStructure = STRUCTURES[static_cast<size_t>(extension.pictureStructure)];
}

void ExtractDataFromSeqHeader(Mpeg2VideoSeqHeader_t const& sequence, VideoCodecInfo_t& info)
{
    // The size must be set first, as the display aspect below is taken from the stored width and
    // height. A frame rate code without an entry sets an empty ratio.
    SetSize(info.picture, sequence.horizontalSize, sequence.verticalSize);
    SetFrameRate(info.picture, LookUp(FRAME_RATES, sequence.frameRateCode).value_or(Ratio_t{}));
    // The picture keeps the aspect of its raster.
    SetDisplayAspect(info, {info.picture.width, info.picture.height});
    // Code 3 gives 16 and 9. A code without an entry, 1 among them, leaves both fields as they
    // stand here.
    if (auto const aspect = LookUp(DISPLAY_ASPECTS, sequence.aspectRatioInformation)) {
        info.aspectNumerator = aspect->numerator;
        info.aspectDenominator = aspect->denominator;
    }
}

VideoCodecInfo_t ExtractInfo(Mpeg2VideoAu const& au, Mpeg2VideoSeqHeader_t sequence)
{
    VideoCodecInfo_t info;
    // The sequence is a copy because this step widens its sizes. An extension that is absent or
    // too short leaves its part of the information at the defaults.
    if (Mpeg2VideoSeqExtension_t extension; GetExtensionFromAu(au, ExtensionType_e::Sequence, extension))
        ExtractDataFromSeqExtension(extension, sequence, info);
    if (Mpeg2VideoSeqDisplayExtension_t display; GetExtensionFromAu(au, ExtensionType_e::SequenceDisplay, display))
        ExtractDataFromSeqDisplayExtension(display, info);
    if (Mpeg2VideoPictureCodingExtension_t coding; GetExtensionFromAu(au, ExtensionType_e::PictureCoding, coding))
        ExtractDataFromPictureCodingExtension(coding, info);
    // This has to follow the sequence extension, or sizes of 4096 and more would lose their upper
    // bits.
    ExtractDataFromSeqHeader(sequence, info);
    return info;
}

void ExtractDataFromPictureHeader(Mpeg2VideoPictureHeader_t const& picture, VideoAccessUnit& unit)
{
    switch (picture.pictureCodingType) {
    case CodingType_e::I: unit.SetFrameType(VideoAccessUnit::FrameType_e::I); break;
    case CodingType_e::P: unit.SetFrameType(VideoAccessUnit::FrameType_e::P); break;
    case CodingType_e::B: unit.SetFrameType(VideoAccessUnit::FrameType_e::B); break;
    // The unit keeps the frame type it was constructed with and is still published.
    default: Qen::MyPrintf("Unable to determine Mpeg2 video frame type");
    }
}

} // namespace

void Mpeg2VideoDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* const au = dynamic_cast<Mpeg2VideoAu const*>(&unit);
    if (!au) {
        Qen::MyPrintf("Access unit not Mpeg2 Video.");
        return;
    }
    // Bytes are counted before any parsing, so units without a usable header count as well.
    AddBytes(au->GetSize());

    if (Mpeg2VideoSeqHeader_t sequence; GetSeqHeaderFromAu(*au, sequence)) {
        // Kept for ComputePts, since later pictures may come in units that have no sequence
        // header.
        m_FrameRateCode = sequence.frameRateCode;
        UpdateInfo(ExtractInfo(*au, sequence));
    }

    // Built after UpdateInfo, so that a picture carries the information of a sequence header in
    // its own unit.
    VideoAccessUnit picture(*au, GetInfo());
    if (Mpeg2VideoPictureHeader_t header; GetPictureHeaderFromAu(*au, header)) {
        ExtractDataFromPictureHeader(header, picture);
        if (header.pictureCodingType == CodingType_e::I) {
            m_AnchorPts = au->GetPts();
            m_AnchorTemporalReference = header.temporalReference;
        } else if (!picture.GetPts().IsValid()) {
            // A time that came with the unit takes precedence; only a missing one is computed.
            picture.SetPts(ComputePts(header));
        }
    }
    Publish(picture);
    // The captions take the time from the picture and not from the unit, so a computed time
    // reaches them too.
    Extract708DataFromUserData(*au, picture.GetPts());
}

Pcr Mpeg2VideoDataExtractor::ComputePts(Mpeg2VideoPictureHeader_t const& picture) const
{
    // Without a valid anchor or a known frame rate the result is an invalid time.
    uint64_t const frameDuration = GetPtsOffset(m_FrameRateCode);
    if (!m_AnchorPts.IsValid() || frameDuration == 0)
        return {};
    // Temporal references count in display order, so a picture shown before its anchor gives a
    // negative distance. With an anchor at base 900000 and reference 2, 3600 ticks a frame and a
    // picture of reference 0, the product wraps to -7200 and the base becomes 892800.
    uint64_t const frames = uint64_t{picture.temporalReference} - m_AnchorTemporalReference; // wraps as the base does
    return {m_AnchorPts.GetBase() + frames * frameDuration, 0};
}

void Mpeg2VideoDataExtractor::Extract708DataFromUserData(Mpeg2VideoAu const& au, Pcr const& pts)
{
    std::vector<Mpeg2VideoHeader> headers;
    au.GetHeaderByType(ScValue_e::UserData, headers);
    // Each user data header that parses as captions yields a packet of its own, all with the same
    // time; other user data is passed over.
    for (auto const& header : headers) {
        if (Mpeg2VideoUserData_t userData; userData.Parse(header))
            PublishCcPacket({pts, userData.ccData});
    }
}

} // namespace Vyr
