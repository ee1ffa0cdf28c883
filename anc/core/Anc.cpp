/*
 * Builds the ancillary packets that describe a picture, the payload identifier and the HDR static
 * metadata, and answers questions about line positions and timing. BuildAncFromPictureInfo feeds
 * the picture and the link settings to BuildVpid and the picture to BuildSmpte2108Packet; either
 * may yield nothing, and the container then lacks that packet. The identifier depends on picture
 * height first, then on rate and link. The functions work from their arguments and constant tables
 * and keep no state here between calls.
 */
#include <vyr/anc/core/Anc.h>

#include "anc/core/DisplayRate.h"

#include <qen/Log.h>
#include <vyr/anc/core/AncCommon.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace Vyr {
namespace {

using Transfer_e = PictureInfo_t::TransChars_e;

/// The line of a run of display formats, in samples. The active picture starts at 0.
struct LineGeometry_t {
    DisplayFormat_e first;
    DisplayFormat_e last;
    uint16_t hancStart;
    uint16_t hancLength;
    uint16_t activeLength;
};

// Scanned in order, and the first row whose range holds the format wins; the ranges rely on the
// order of the DisplayFormat_e enumerators. The gap between activeLength and hancStart belongs to
// neither area.
constexpr LineGeometry_t LINE_GEOMETRIES[] = {
    {DisplayFormat_e::Unknown, DisplayFormat_e::Unknown, 0, 0, 0},
    {DisplayFormat_e::Hd720p2398, DisplayFormat_e::Hd720p24, 1284, 2837, 1280},
    {DisplayFormat_e::Hd720p25, DisplayFormat_e::Hd720p25, 1284, 2672, 1280},
    {DisplayFormat_e::Hd720p2997, DisplayFormat_e::Hd720p30, 1284, 2012, 1280},
    {DisplayFormat_e::Hd720p50, DisplayFormat_e::Hd720p50, 1284, 692, 1280},
    {DisplayFormat_e::Hd720p5994, DisplayFormat_e::Hd720p60, 1284, 362, 1280},
    {DisplayFormat_e::Hd1080i25, DisplayFormat_e::Hd1080i25, 1924, 712, 1920},
    {DisplayFormat_e::Hd1080i2997, DisplayFormat_e::Hd1080i30, 1924, 272, 1920},
    {DisplayFormat_e::Hd1080p2398, DisplayFormat_e::Hd1080p24, 1924, 822, 1920},
    {DisplayFormat_e::Hd1080p25, DisplayFormat_e::Hd1080p25, 1924, 712, 1920},
    {DisplayFormat_e::Hd1080p2997, DisplayFormat_e::Hd1080p30, 1924, 272, 1920},
    {DisplayFormat_e::Hd1080p50, DisplayFormat_e::Hd1080p50, 1924, 712, 1920},
    {DisplayFormat_e::Hd1080p5994, DisplayFormat_e::Hd1080p60, 1924, 272, 1920},
    {DisplayFormat_e::Uhd2160p2398, DisplayFormat_e::Uhd2160p60, 0, 0, 3840},
    {DisplayFormat_e::End, DisplayFormat_e::End, 0, 0, 0},
};

bool IsHdr(Transfer_e transfer)
{
    return transfer == Transfer_e::Smpte2084 || transfer == Transfer_e::AribB67;
}

bool IsUnlisted(Transfer_e transfer)
{
    // Goes by enumerator order. In H.273, AribB67 (18) comes after Iso26428 (17), so callers ask
    // IsHdr first; otherwise HLG could pass for unlisted.
    return transfer > Transfer_e::Iso26428;
}

// SMPTE ST 352, payload identifier

struct PictureRate_t {
    uint64_t numerator = 0;
    uint8_t code = 0;
    /// Takes the payload identifier of the next faster interface.
    bool isHigh = false;

    bool IsAbove30() const { return code > 0x7; }
};

constexpr PictureRate_t PICTURE_RATES[] = {
    {24000, 0x2}, {24, 0x3},       {48000, 0x4},    {25, 0x5},          {30000, 0x6},
    {30, 0x7},    {48, 0x8, true}, {50, 0x9, true}, {60000, 0xA, true}, {60, 0xB, true},
};

PictureRate_t GetPictureRate(uint64_t numerator)
{
    // Only the numerator is compared: 60000 finds code 0xA, and one that is not in the table
    // yields code 0 and isHigh false.
    auto const row = std::ranges::find(PICTURE_RATES, numerator, &PictureRate_t::numerator);
    return row != std::end(PICTURE_RATES) ? *row : PictureRate_t{};
}

struct Link_t {
    SdiLinkMode_e mode;
    SdiLevel_e level;
    SdiVpidMode_e vpidMode;
};

uint8_t GetUhdPayloadId(PictureRate_t const& rate, Link_t const& link)
{
    if (link.mode == SdiLinkMode_e::Single)
        return rate.isHigh ? 0xCE : 0xC0;
    if (!rate.isHigh)
        return 0x90;
    bool const isQuad = link.mode == SdiLinkMode_e::Quad;
    bool const isLevelA = link.level == SdiLevel_e::A;
    // Square division counts only for four links; two links take the same codes as an interleaved
    // quad, whatever vpidMode says.
    if (isQuad && link.vpidMode == SdiVpidMode_e::SquareDivision)
        return isLevelA ? 0x89 : 0x8A;
    if (isQuad || link.mode == SdiLinkMode_e::Dual)
        return isLevelA ? 0x97 : 0x98;
    return 0x00;
}

/// Where the third byte holds the two colorimetry bits.
enum class Colorimetry_e { Adjacent, Split, Absent };

/// Nothing for link settings that have no payload identifier.
std::optional<Colorimetry_e> GetUhdColorimetryPlace(PictureRate_t const& rate, Link_t const& link)
{
    if (link.mode == SdiLinkMode_e::Single)
        return Colorimetry_e::Adjacent;
    if (!rate.IsAbove30())
        return Colorimetry_e::Absent;
    // Values past these two enumerators end here, and BuildVpid then returns no identifier at all.
    if (link.vpidMode > SdiVpidMode_e::TwoSampleInterleave || link.level > SdiLevel_e::B)
        return std::nullopt;
    return link.level == SdiLevel_e::A ? Colorimetry_e::Adjacent : Colorimetry_e::Split;
}

unsigned GetTransferCode(Transfer_e transfer)
{
    if (IsHdr(transfer))
        return transfer == Transfer_e::Smpte2084 ? 2 : 1;
    return IsUnlisted(transfer) ? 3 : 0;
}

uint8_t GetSamplingByte(PictureInfo_t const& picture, Colorimetry_e place)
{
    using enum PictureInfo_t::ChromaFormat_e;
    auto const chroma = GetPictureChroma(picture.pixelFormat.format);
    unsigned const sampling = chroma == Yuv422 ? 0 : chroma == Yuv444 ? 1 : 3;
    unsigned const common = (picture.width == 2048 ? 0x40 : 0) | sampling;
    unsigned const colorimetry =
        place == Colorimetry_e::Absent ? 0 : Anc::GetColorimetry(picture.transferCharacteristic);
    constexpr unsigned WIDESCREEN_BIT_7 = 0x80;
    constexpr unsigned WIDESCREEN_BIT_5 = 0x20;
    if (place == Colorimetry_e::Adjacent)
        return static_cast<uint8_t>(common | WIDESCREEN_BIT_7 | colorimetry << 4);
    // Split puts the two bits at 7 and 4 and the widescreen flag at 5; Adjacent puts them at 5 and
    // 4 and the flag at 7. For 4:2:2 at 1920 samples, colorimetry 0 gives 0x20 here and 0x80
    // above, while 2 gives 0xA0 in both. Absent comes here with colorimetry 0.
    return static_cast<uint8_t>(common | WIDESCREEN_BIT_5 | (colorimetry >> 1) << 7 | (colorimetry & 1) << 4);
}

// A 1920x1080 progressive picture at 60000/1001 in 4:2:2 with Smpte2084 gives 0x89, 0xEA, 0xA0,
// 0x01: the second byte joins 0xC0 for progressive, 0x20 for the transfer and 0xA for the rate.
std::optional<std::array<uint8_t, 4>> BuildVpid(PictureInfo_t const& picture, Link_t const& link)
{
    constexpr uint8_t PROGRESSIVE_TRANSPORT = 0x80;
    constexpr uint8_t PROGRESSIVE_PICTURE = 0x40;
    constexpr uint8_t TEN_BITS = 0x01;

    auto const rate = GetPictureRate(picture.frameRateNumerator);
    bool const isProgressive = picture.scanType != PictureInfo_t::ScanType_e::Interlaced;
    std::array<uint8_t, 4> vpid = {0, rate.code, 0, TEN_BITS};
    auto& [payloadId, scanAndRate, sampling, depth] = vpid;

    // Up to 720 lines the identifier carries no transfer code, and its third byte stays 0.
    if (picture.height <= 720) {
        payloadId = picture.height <= 576 ? 0x81 : 0x84;
        scanAndRate |= isProgressive ? PROGRESSIVE_PICTURE : 0;
        return vpid;
    }

    scanAndRate |= isProgressive ? PROGRESSIVE_TRANSPORT | PROGRESSIVE_PICTURE : 0;
    scanAndRate |= static_cast<uint8_t>(GetTransferCode(picture.transferCharacteristic) << 4);
    if (picture.height <= 1088) {
        payloadId = rate.isHigh ? 0x89 : 0x85;
        sampling = GetSamplingByte(picture, rate.IsAbove30() ? Colorimetry_e::Adjacent : Colorimetry_e::Split);
        return vpid;
    }

    auto const place = GetUhdColorimetryPlace(rate, link);
    if (!place)
        return std::nullopt;
    payloadId = picture.height <= 2160 ? GetUhdPayloadId(rate, link) : 0x00;
    sampling = GetSamplingByte(picture, *place);
    return vpid;
}

// SMPTE ST 2108-1, HDR static metadata

constexpr uint8_t STATIC_METADATA_1 = 0x00;
// Both layouts fill exactly this: eight 16-bit coordinates make 16 bytes, and two 32-bit or four
// 16-bit values make the other 8.
constexpr size_t METADATA_SIZE = 24;
constexpr double CHROMATICITY_UNIT = 0.00002;
constexpr double LUMINANCE_UNIT = 0.0001;

/// The nearest count of units; 0 for what is negative or not a number.
uint64_t Quantize(float value, double unit, double limit = 0x1p62)
{
    double const count = std::round(value / unit);
    // A comparison with NaN is false, so NaN ends as 0. The limit keeps the cast within range, as
    // converting a double too large for the integer would be undefined. For example, 0.3127 in
    // units of 0.00002 is 15635.
    return count > 0 ? static_cast<uint64_t>(std::min(count, limit)) : 0;
}

void WriteSeiLayout(FieldWriter& writer, PictureInfo_t::MasteringDisplay_t const& display)
{
    constexpr uint8_t MASTERING_DISPLAY_COLOUR_VOLUME = 137;
    writer.U8(MASTERING_DISPLAY_COLOUR_VOLUME);
    writer.U8(METADATA_SIZE);
    for (auto const& point : {display.primaries[0], display.primaries[1], display.primaries[2], display.whitePoint}) {
        writer.U16(Quantize(point.x, CHROMATICITY_UNIT));
        writer.U16(Quantize(point.y, CHROMATICITY_UNIT));
    }
    writer.U32(Quantize(display.maxLuminance, LUMINANCE_UNIT));
    writer.U32(Quantize(display.minLuminance, LUMINANCE_UNIT));
}

void WriteCompactLayout(FieldWriter& writer, PictureInfo_t const& picture)
{
    auto const lowByteFirst = [&writer](uint64_t value) {
        writer.U8(value);
        writer.U8(value >> 8);
    };
    auto const& display = picture.masteringDisplay;
    // The primaries run from index 2 down to 0, the reverse of WriteSeiLayout.
    for (auto const& point : {display.primaries[2], display.primaries[1], display.primaries[0], display.whitePoint}) {
        lowByteFirst(Quantize(point.x, CHROMATICITY_UNIT));
        lowByteFirst(Quantize(point.y, CHROMATICITY_UNIT));
    }
    // Whole units here, not the ten-thousandths of the minimum, so 1000 stays 1000; values larger
    // than 16 bits hold are clamped to 65535.
    lowByteFirst(Quantize(display.maxLuminance, 1, UINT16_MAX));
    lowByteFirst(Quantize(display.minLuminance, LUMINANCE_UNIT, UINT16_MAX));
    lowByteFirst(picture.contentLightLevelPresent ? picture.maxContentLightLevel : 0);
    lowByteFirst(picture.contentLightLevelPresent ? picture.maxFrameAverageLightLevel : 0);
}

} // namespace

Anc::Location_e Anc::GetAncLocation(uint16_t horizontalOffset, DisplayFormat_e format)
{
    for (auto const& line : LINE_GEOMETRIES) {
        if (format < line.first || format > line.last)
            continue;
        // At Hd720p50, offsets 0 to 1279 are Active, 1280 to 1283 Neither, 1284 to 1975 Hanc and
        // those beyond Neither. A hancLength of 0, as in the UHD row, rules out Hanc.
        if (horizontalOffset >= line.hancStart && horizontalOffset < line.hancStart + line.hancLength)
            return Location_e::Hanc;
        return horizontalOffset < line.activeLength ? Location_e::Active : Location_e::Neither;
    }
    Qen::MyPrintf("%s()%d: Invalid formate received: %d", __func__, __LINE__, static_cast<int>(format));
    return Location_e::Neither;
}

Pcr Anc::GetMaxTolerance(DisplayFormat_e format)
{
    bool const isPsf = format >= DisplayFormat_e::Hd1080Psf2398 && format <= DisplayFormat_e::Hd1080Psf30;
    unsigned const rate = isPsf ? 0 : GetFramesPerSecond(format);
    // Half a frame, with the rate in hundredths: 2500 gives BASE_FREQUENCY / 50. A PsF format or a
    // rate of 0 gives zero, which also avoids the division by zero.
    return Pcr(rate != 0 ? Pcr::BASE_FREQUENCY * 100 / rate / 2 : 0, 0);
}

unsigned Anc::GetColorimetry(PictureInfo_t::TransChars_e transfer)
{
    if (IsHdr(transfer))
        return 2;
    return IsUnlisted(transfer) ? 3 : 0;
}

uint16_t Anc::SetAncParity(uint8_t value)
{
    return AncCommon::SetParity(value);
}

AdpContainer Anc::BuildAncFromPictureInfo(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version,
                                          SdiLinkMode_e linkMode, SdiLevel_e level, SdiVpidMode_e vpidMode)
{
    std::vector<AncPacket_t> packets;
    // Settings without an identifier leave out only this packet; the HDR packet is still tried.
    if (auto const vpid = BuildVpid(picture, {linkMode, level, vpidMode}))
        packets.push_back(AncCommon::BuildPacket(AncPacket_t::FEATURE_VPID, pts, *vpid));
    if (AncPacket_t hdr; BuildSmpte2108Packet(pts, picture, version, hdr))
        packets.push_back(std::move(hdr));
    return {pts, std::move(packets)};
}

AdpContainer Anc::BuildSmpte2108(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version)
{
    if (AncPacket_t hdr; BuildSmpte2108Packet(pts, picture, version, hdr))
        return {pts, {hdr}};
    return {pts, {}};
}

bool Anc::BuildSmpte2108Packet(Pcr const& pts, PictureInfo_t const& picture, SMPTE2108_VERSION version,
                               AncPacket_t& packet)
{
    // An HDR transfer alone is enough: such a picture gets 24 zero bytes in place of the display's
    // values. On false, packet is left as it was.
    if (!picture.masteringDisplayPresent && !IsHdr(picture.transferCharacteristic))
        return false;

    FieldWriter writer;
    writer.U8(STATIC_METADATA_1);
    auto const frameLength = writer.BeginLength(8);
    if (!picture.masteringDisplayPresent)
        writer.Bytes(std::array<uint8_t, METADATA_SIZE>{});
    else if (version == SMPTE2108_VERSION::Sei)
        WriteSeiLayout(writer, picture.masteringDisplay);
    else
        WriteCompactLayout(writer, picture);
    // Closes the length begun above, so it must follow the last metadata byte and precede View.
    writer.EndLength(frameLength);
    packet = AncCommon::BuildPacket(AncPacket_t::FEATURE_HDR, pts, writer.View());
    return true;
}

} // namespace Vyr

uint16_t SetAncParity(uint8_t value)
{
    return Vyr::Anc::SetAncParity(value);
}
