/*
 * Fills picture buffers with a flat color or with random samples. Both go through FillSamples,
 * which hides whether a sample takes one byte or two. FillColor takes the component values from
 * COLORS and lays them out by pixel format type, while FillNoise treats each channel as a plain
 * run of samples.
 */
#include <vyr/media/generate/PicturePainter.h>

#include <algorithm>
#include <cstring>

namespace Vyr {
namespace {

struct Color_t {
    uint8_t y, cb, cr;
    uint8_t r, g, b;
};

/// Indexed by Color_e.
constexpr Color_t COLORS[] = {
    {235, 128, 128, 255, 255, 255}, {210, 16, 146, 255, 255, 0},    {170, 166, 16, 0, 255, 255},
    {145, 54, 34, 0, 255, 0},       {107, 202, 222, 255, 0, 255},   {82, 90, 240, 255, 0, 0},
    {41, 240, 110, 0, 0, 255},      {126, 128, 128, 128, 128, 128}, {16, 128, 128, 0, 0, 0},
};

/// Writes `next()` into each sample in turn. The buffer need not be aligned.
template <typename Next>
void FillSamples(std::span<unsigned char> buffer, uint64_t bitDepth, Next next)
{
    // Only a depth of 10 uses two bytes a sample; other depths are written as single bytes.
    if (bitDepth != 10) {
        for (unsigned char& sample : buffer)
            sample = static_cast<unsigned char>(next());
        return;
    }
    // An odd byte at the end of the buffer stays as it was.
    for (size_t offset = 0; offset + sizeof(uint16_t) <= buffer.size(); offset += sizeof(uint16_t)) {
        auto const sample = static_cast<uint16_t>(next() & 0x3FF);
        std::memcpy(&buffer[offset], &sample, sizeof sample);
    }
}

// Times 4 moves an 8-bit level to its 10-bit counterpart: 16 becomes 64 and 235 becomes 940.
unsigned ToDepth(uint8_t value, uint64_t bitDepth)
{
    return bitDepth == 10 ? value * 4U : value;
}

/// Repeats the values along each line.
void FillPlane(Picture& picture, Picture::Channel_e channel, std::initializer_list<uint8_t> pattern)
{
    uint64_t const bitDepth = GetPictureBitDepth(picture.GetInfo()->pixelFormat.format);
    ByteSlice const plane = picture.GetChannel(channel);
    // Covers the samples of a line without the padding up to the line size. Once filled, it is the
    // source for the other lines.
    ByteSlice const firstLine = plane.Sub(0, picture.GetChannelLineSampleSize(channel));
    FillSamples(firstLine, bitDepth, [&, index = size_t{0}]() mutable {
        return ToDepth(pattern.begin()[index++ % pattern.size()], bitDepth);
    });
    for (uint64_t line = 1; line < picture.GetChannelHeight(channel); ++line)
        std::ranges::copy(firstLine, plane.data() + line * picture.GetChannelLineSize(channel));
}

} // namespace

void FillBuffer(ByteSlice& buffer, uint64_t bitDepth, uint8_t value)
{
    FillSamples(buffer, bitDepth, [sample = ToDepth(value, bitDepth)] { return sample; });
}

void MakeBufferRandom(ByteSlice& buffer, uint64_t bitDepth, std::mt19937 generator)
{
    // std::ref lets FillSamples run this copy of the generator instead of copying its large state
    // once more. The caller's generator does not advance.
    FillSamples(buffer, bitDepth, std::ref(generator));
}

void PicturePainter::FillColor(Picture& picture, Color_e color) const
{
    if (!picture.HasPlanes())
        return;
    // A value past Black gives all zeros instead of reading beyond COLORS, so Black has to stay
    // the last color.
    auto const [y, cb, cr, r, g, b] = color <= Color_e::Black ? COLORS[static_cast<size_t>(color)] : Color_t{};
    auto const format = picture.GetInfo()->pixelFormat.format;
    switch (GetPicturePixelFormatType(format)) {
    case PictureInfo_t::PixelFormatType_e::Planar:
        FillPlane(picture, Picture::LUMA, {y});
        FillPlane(picture, Picture::CB, {cb});
        FillPlane(picture, Picture::CR, {cr});
        break;
    case PictureInfo_t::PixelFormatType_e::SemiPlanar:
        FillPlane(picture, Picture::LUMA, {y});
        // One plane holds both kinds of chroma in turn: cb cr cb cr.
        FillPlane(picture, Picture::CB, {cb, cr});
        break;
    case PictureInfo_t::PixelFormatType_e::Packed:
        if (format == PictureInfo_t::PixelFormat_e::Rgb24)
            FillPlane(picture, Picture::LUMA, {r, g, b});
        else
            FillPlane(picture, Picture::LUMA, {y, cb, y, cr});
        break;
    }
}

void PicturePainter::FillNoise(Picture& picture) const
{
    for (Picture::Channel_e const channel : Picture::CHANNELS) {
        ByteSlice plane = picture.GetChannel(channel);
        MakeBufferRandom(plane, GetPictureBitDepth(picture.GetInfo()->pixelFormat.format), m_Generator);
    }
}

} // namespace Vyr
