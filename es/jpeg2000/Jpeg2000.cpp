/*
 * Assembles JPEG 2000 access units from PES fragments and derives picture information from them.
 * The defragmenter gathers fragments in m_Collector and publishes each finished unit as a
 * Jpeg2000Au. The extractor accepts such units, reads either the elsm box or the Intopix header,
 * and leaves what both forms share to ExtractDataFromCs. That call has to come before the header
 * values are applied, since they may double the height it sets. The result updates the stream
 * information and goes out with the unit.
 */
#include <vyr/es/jpeg2000/Jpeg2000.h>

#include "es/core/ParseFailure.h"
#include "es/core/VideoFormat.h"

#include <iterator>

namespace Vyr {
namespace {

using ScanType_e = PictureInfo_t::ScanType_e;

// Looks at one fragment alone, so the signature and the minimum size must both be found in it and
// not just in the unit as a whole.
bool StartsUnit(Fragment const& fragment)
{
    Jpeg2000Au const start(fragment.GetData(), Pcr());
    return (start.HasElsm() && start.GetSize() > 4) || (start.HasIntopixHeader() && start.GetSize() > 100);
}

PictureInfo_t::TransChars_e GetTransferCharacteristic(uint32_t colourSpecification)
{
    using enum PictureInfo_t::TransChars_e;
    constexpr PictureInfo_t::TransChars_e TRANSFERS[] = {Unspecified, Iec61966_2_4, Bt601,     Bt709,
                                                         Cie1931,     Iso26428,     Bt2020_10, Smpte2084};
    // The table size is the limit: 3 gives Bt709 and 7 gives Smpte2084, while 8, or the 255 that
    // the elsm parser stores for larger values, gives Unspecified.
    return colourSpecification < std::size(TRANSFERS) ? TRANSFERS[colourSpecification] : Unspecified;
}

PictureInfo_t::MasteringDisplay_t GetMasteringDisplay(Jpeg2000Au::ElementaryStreamBox_t const& box)
{
    // x and y alternate in the array, so point(3), the white point, takes entries 6 and 7.
    auto const point = [&](size_t index) {
        return VideoFormat::ToChromaticity(box.chromaticities[2 * index], box.chromaticities[2 * index + 1]);
    };
    return {.primaries = {point(0), point(1), point(2)},
            .whitePoint = point(3),
            .maxLuminance = VideoFormat::ToLuminance(box.maxLuminance),
            .minLuminance = VideoFormat::ToLuminance(box.minLuminance)};
}

bool ExtractDataFromElsmAu(Jpeg2000Au const& unit, VideoCodecInfo_t& info)
{
    Jpeg2000Au::ElementaryStreamBox_t box;
    Jpeg2000Au::CodeStream_t codeStream;
    // The code stream can be located only after the box has been parsed, because headerLength
    // comes from there.
    if (!unit.ParseElsmBox(box) || !Jpeg2000Au::ParseCodeStream(unit.GetCodeStreamData(box.headerLength), codeStream))
        return false;
    ExtractDataFromCs(codeStream, info);

    auto& picture = info.picture;
    picture.frameRateNumerator = box.frameRateNumerator;
    picture.frameRateDenominator = box.frameRateDenominator;
    bool const isInterlaced = box.fieldCount == 2;
    picture.scanType = isInterlaced ? ScanType_e::Interlaced : ScanType_e::Progressive;
    // With two fields, the code stream describes a single one, so a height of 540 becomes a frame
    // height of 1080.
    picture.height *= isInterlaced ? 2 : 1;
    picture.masteringDisplayPresent = box.masteringDisplayPresent;
    if (box.masteringDisplayPresent)
        picture.masteringDisplay = GetMasteringDisplay(box);
    picture.transferCharacteristic = GetTransferCharacteristic(box.colourSpecification);
    return true;
}

} // namespace

void Jpeg2000Defragmenter::PutFragment(Fragment const& fragment)
{
    // This must come before the timestamp test, or a damaged unit would be sent as complete when
    // the next one starts.
    if (fragment.FollowsLoss())
        m_Collector.Drop(); // the PES packet under way lost bytes
    // A valid timestamp marks a new unit and so ends the one before it, if IsComplete has not
    // already done so.
    if (fragment.GetPts().IsValid()) {
        if (m_Collector.IsOpen())
            SendCompleteAu();
        if (StartsUnit(fragment))
            m_Collector.Begin(fragment.GetPts(), fragment.GetPesLength());
        else
            Qen::MyPrintf("Jpeg2000Defragmenter: Invalid AU start");
    }
    if (!m_Collector.Append(fragment.GetData()))
        Qen::MyPrintf("Jpeg2000Defragmenter: AU too large");
    else if (m_Collector.IsComplete())
        SendCompleteAu();
}

void Jpeg2000Defragmenter::Drain()
{
    // No later timestamp will come to end the last unit, so it is sent as it stands.
    if (m_Collector.IsOpen())
        SendCompleteAu();
}

void Jpeg2000Defragmenter::SendCompleteAu()
{
    auto const packet = m_Collector.Finish();
    Publish(Jpeg2000Au(packet.GetData(), packet.GetPts()));
}

void ExtractDataFromCs(Jpeg2000Au::CodeStream_t const& codeStream, VideoCodecInfo_t& info)
{
    using Profile_e = VideoCodecInfo_t::Profile_e;
    using Level_e = VideoCodecInfo_t::Level_e;
    using ChromaFormat_e = PictureInfo_t::ChromaFormat_e;
    // T.800 Table A.10: the Broadcast Contribution Single Tile profile
    constexpr uint32_t RSIZ_BROADCAST_LEVEL_1 = 0x0101;
    constexpr Level_e LEVELS[] = {Level_e::L1, Level_e::L2, Level_e::L3, Level_e::L4, Level_e::L5};

    // The code stream must be one that ParseCodeStream accepted: it refuses offsets larger than
    // the size, which would make these unsigned differences wrap.
    info.picture.width = codeStream.xsiz - codeStream.xosiz;
    info.picture.height = codeStream.ysiz - codeStream.yosiz;

    // Unsigned arithmetic lets one comparison test both ends of the range. An rsiz of 0x0103 gives
    // 2 and so L3, 0x0106 gives 5 and is out, and 0x0100 wraps to a huge number and is out as
    // well.
    uint32_t const level = codeStream.rsiz - RSIZ_BROADCAST_LEVEL_1;
    bool const isBroadcast = level < std::size(LEVELS);
    info.profile = isBroadcast ? Profile_e::Jpeg2000BroadcastSingleTile : Profile_e::Unknown;
    info.level = isBroadcast ? LEVELS[level] : Level_e::Unknown;
    info.tier = VideoCodecInfo_t::Tier_e::None;

    auto const& [y, cb, cr] = codeStream.components;
    bool const isColour = codeStream.csiz == 3;
    bool const is422 = isColour && y.xrsiz == 1 && cb.xrsiz == 2 && cr.xrsiz == 2;
    // ssiz holds the bit depth less one, so 9 stands for 10 bits. Without exactly three components
    // the depth is passed as 0.
    info.picture.pixelFormat = {GetPicturePixelFormat(is422 ? ChromaFormat_e::Yuv422 : ChromaFormat_e::Unknown,
                                                      isColour ? y.ssiz + 1U : 0,
                                                      PictureInfo_t::PixelFormatType_e::Planar)};
}

void Jpeg2000DataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* picture = dynamic_cast<Jpeg2000Au const*>(&unit);
    if (!picture) {
        Qen::MyPrintf("Access unit not Jpeg2000.");
        return;
    }
    // Counted before parsing, so a unit whose headers cannot be read still adds to the total.
    AddBytes(unit.GetSize());
    VideoCodecInfo_t info;
    if (!ExtractDataFromAu(*picture, info))
        return;
    UpdateInfo(info);
    VideoAccessUnit result(unit, GetInfo());
    result.SetFrameType(VideoAccessUnit::FrameType_e::I);
    Publish(result);
}

bool Jpeg2000DataExtractor::ExtractDataFromAu(Jpeg2000Au const& unit, VideoCodecInfo_t& info) const
{
    if (!(unit.HasIntopixHeader() ? ExtractDataFromIntopixAu(unit, info) : ExtractDataFromElsmAu(unit, info)))
        return false;
    // Must follow the extraction, which may have doubled the height for fields.
    VideoFormat::SetDisplayAspect(info, {info.picture.width, info.picture.height});
    return true;
}

bool Jpeg2000DataExtractor::ExtractDataFromIntopixAu(Jpeg2000Au const& unit, VideoCodecInfo_t& info) const
{
    Jpeg2000Au::IntopixHeader_t header;
    if (!unit.ParseIntopixHeader(header))
        return Refuse("Failed to parse IntopixHeader");
    Jpeg2000Au::CodeStream_t codeStream;
    if (!Jpeg2000Au::ParseCodeStream(unit.GetCodeStreamData(Jpeg2000Au::INTOPIX_HEADER_SIZE), codeStream))
        return Refuse("Failed to parse code stream");
    ExtractDataFromCs(codeStream, info);

    // This form does not signal fields; only their size gives them away.
    auto& picture = info.picture;
    // Kept in a variable because the height it depends on changes below: 1920 x 540 turns into
    // 1920 x 1080.
    bool const isHdField = picture.width == 1920 && picture.height == 540;
    picture.scanType = isHdField ? ScanType_e::Interlaced : ScanType_e::Progressive;
    picture.height *= isHdField ? 2 : 1;
    // The header is not read for a frame rate; the rate is worked out from the timestamps of
    // successive units. The assessor therefore keeps its state between calls, and each timestamp
    // must go in before the rate is taken.
    m_FramerateAssessor.AddFrameTimestamp(header.timestamp);
    m_FramerateAssessor.CalcFps(picture.frameRateNumerator, picture.frameRateDenominator);
    return true;
}

} // namespace Vyr
