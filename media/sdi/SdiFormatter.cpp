#include <vyr/media/sdi/SdiFormatter.h>

#include "media/picture/LinePacking.h"

#include <qen/Crc.h>
#include <qen/Log.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Vyr {
namespace {

/// The bytes of that many sample times, each a chroma word and a luma word.
constexpr size_t BytesOf(size_t sampleCount)
{
    return sampleCount * 5 / 2;
}

struct Raster_t {
    size_t width;
    size_t height;
    unsigned roundedRate; ///< 0 for any
    size_t samplesPerLine;
    unsigned totalLines;
    unsigned firstActiveLine; ///< counted from 1
};

// SMPTE ST 274 and ST 296
constexpr std::array<Raster_t, 5> RASTERS{{
    {1920, 1080, 0, 2200, 1125, 42},
    {1280, 720, 60, 1650, 750, 26},
    {1280, 720, 50, 1980, 750, 26},
    {1280, 720, 30, 3300, 750, 26},
    {1280, 720, 25, 3960, 750, 26},
}};

Raster_t const* FindRaster(PictureInfo_t const& info)
{
    double const rate =
        info.frameRateDenominator == 0
            ? 0
            : std::round(static_cast<double>(info.frameRateNumerator) / static_cast<double>(info.frameRateDenominator));
    auto const* const raster = std::ranges::find_if(RASTERS, [&](Raster_t const& candidate) {
        return candidate.width == info.width && candidate.height == info.height &&
               (candidate.roundedRate == 0 || candidate.roundedRate == rate);
    });
    return raster != RASTERS.end() ? raster : nullptr;
}

bool Is8Bit420(Picture const& picture)
{
    using enum PictureInfo_t::PixelFormat_e;
    auto const format = picture.GetInfo()->pixelFormat.format;
    return (format == Yuv420p || format == Yuvj420p) && picture.HasPlanes();
}

enum class LineType_e { Active, Blanking };

/// One channel's EAV, LN0, LN1, CR0 and CR1.
using eav_t = std::array<uint16_t, 8>;
using sav_t = std::array<uint16_t, 4>;

constexpr size_t EAV_BYTES = BytesOf(eav_t().size());
constexpr size_t SAV_BYTES = BytesOf(sav_t().size());

/// The CRCs of an active area, which the next line's EAV continues.
struct LineCrc_t {
    uint32_t chroma = 0;
    uint32_t luma = 0;
};

/// Nine bits, under the inverse of the highest, which keeps the word clear of the reserved values.
constexpr uint16_t WithInverseBit8(uint32_t bits)
{
    return static_cast<uint16_t>((bits & 0x1FF) | (~bits & 0x100) << 1);
}

constexpr sav_t GetSav(LineType_e type)
{
    return {0x3FF, 0x000, 0x000, static_cast<uint16_t>(type == LineType_e::Active ? 0x200 : 0x2AC)};
}

/// `crc` is this channel's, over the active area that the EAV ends.
eav_t GetEav(LineType_e type, unsigned line, uint32_t crc)
{
    eav_t eav{0x3FF, 0x000, 0x000, static_cast<uint16_t>(type == LineType_e::Active ? 0x274 : 0x2D8)};
    eav[4] = WithInverseBit8((line & 0x7F) << 2);
    eav[5] = WithInverseBit8((line >> 7 & 0xF) << 2);
    for (uint16_t const word : std::span(eav).first<6>())
        crc = Qen::Crc::Sdi18(word, crc);
    eav[6] = WithInverseBit8(crc);
    eav[7] = WithInverseBit8(crc >> 9);
    return eav;
}

/// Two sample times.
void StoreWords(unsigned char* target, uint64_t c0, uint64_t y0, uint64_t c1, uint64_t y1)
{
    StoreBe<BytesOf(2)>(target, c0 << 30 | y0 << 20 | c1 << 10 | y1);
}

void Interleave2Ch10bit(unsigned char* target, std::span<uint16_t const> chroma, std::span<uint16_t const> luma)
{
    for (size_t index = 0; index < chroma.size(); index += 2)
        StoreWords(target + BytesOf(index), chroma[index], luma[index], chroma[index + 1], luma[index + 1]);
}

/// The word of each 8-bit sample. Those of 0 and 255 are reserved for timing references.
constexpr auto VIDEO_WORDS = [] {
    std::array<uint16_t, 256> words{};
    for (int sample = 0; sample < 256; ++sample)
        words[sample] = static_cast<uint16_t>(std::clamp(sample, 1, 254) << 2);
    return words;
}();

/// Writes an active area.
LineCrc_t Interleave3Ch8bit420(unsigned char* target, PlanarLine_t line)
{
    using Qen::Crc::Sdi18;
    LineCrc_t crc;
    for (size_t pair = 0; pair < line.width / 2; ++pair, target += BytesOf(2)) {
        uint16_t const cb = VIDEO_WORDS[line.cb[pair]];
        uint16_t const y0 = VIDEO_WORDS[line.y[2 * pair]];
        uint16_t const cr = VIDEO_WORDS[line.cr[pair]];
        uint16_t const y1 = VIDEO_WORDS[line.y[2 * pair + 1]];
        StoreWords(target, cb, y0, cr, y1);
        crc = {Sdi18(cb, cr, crc.chroma), Sdi18(y0, y1, crc.luma)};
    }
    return crc;
}

/// The CRCs of an active area of zero words, as on every blanking line.
LineCrc_t GetBlankingCrc(size_t width)
{
    LineCrc_t crc;
    for (size_t sample = 0; sample < width; ++sample)
        crc = {Qen::Crc::Sdi18(0, crc.chroma), Qen::Crc::Sdi18(0, crc.luma)};
    return crc;
}

// The horizontal blanking, and the whole of each blanking line between its timing references, are zero words.
ByteSlice BuildSdiFrame(Picture const& picture, Raster_t const& raster)
{
    PlanarLines const source(picture);
    LineCrc_t const blankingCrc = GetBlankingCrc(raster.width);
    size_t const lineBytes = BytesOf(raster.samplesPerLine);
    size_t const activeOffset = lineBytes - BytesOf(raster.width);
    ByteSlice frame(lineBytes * raster.totalLines);

    LineCrc_t crc = blankingCrc; // the frame before ended in blanking
    for (unsigned line = 1; line <= raster.totalLines; ++line) {
        unsigned char* const target = frame.data() + (line - 1) * lineBytes;
        bool const isActive = line >= raster.firstActiveLine && line < raster.firstActiveLine + raster.height;
        LineType_e const type = isActive ? LineType_e::Active : LineType_e::Blanking;

        Interleave2Ch10bit(target, GetEav(type, line, crc.chroma), GetEav(type, line, crc.luma));
        std::fill(target + EAV_BYTES, target + (isActive ? activeOffset : lineBytes), 0);
        Interleave2Ch10bit(target + activeOffset - SAV_BYTES, GetSav(type), GetSav(type));
        crc =
            isActive ? Interleave3Ch8bit420(target + activeOffset, source[line - raster.firstActiveLine]) : blankingCrc;
    }
    return frame;
}

} // namespace

void SdiFormatter::PutPicture(Picture const& picture)
{
    Raster_t const* const raster = FindRaster(*picture.GetInfo());
    if (!raster || !Is8Bit420(picture)) {
        Qen::MyPrintf("SdiFormatter::PutPicture - unsupported picture: %s",
                      GetPictureInfoString(*picture.GetInfo()).c_str());
        return;
    }
    m_Frame = BuildSdiFrame(picture, *raster);
    Publish({.frameCount = static_cast<uint8_t>(++m_PictureCount),
             .data = m_Frame,
             .pts = picture.GetPts(),
             .width = raster->width,
             .height = raster->height});
}

} // namespace Vyr
