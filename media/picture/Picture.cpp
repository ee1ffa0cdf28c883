/*
 * Keeps a picture's description, time stamp and up to three planes, and works out how large each
 * plane must be. GetPlaneSize is the single source of that geometry: allocation, the size getters,
 * HasPlanes and CopyField all rest on it. A channel the format does not use has size zero, which
 * the callers take as nothing to allocate, check or copy. Line sizes are in bytes and may exceed
 * the bytes of samples in a line.
 */
#include <vyr/media/picture/Picture.h>

#include <algorithm>
#include <cstring>

namespace Vyr {
namespace {

using Format = PictureInfo_t::PixelFormat_e;
using Chroma = PictureInfo_t::ChromaFormat_e;
using Layout = PictureInfo_t::PixelFormatType_e;

struct PlaneSize_t {
    uint64_t width = 0;
    uint64_t height = 0;
};

PlaneSize_t GetPlaneSize(PictureInfo_t const& info, Picture::Channel_e channel)
{
    Format const format = info.pixelFormat.format;
    // The comparison relies on the order of the enumerators from Yuv420p to Rgb24. Hardware
    // pictures and channels past CR get zero sizes, so HasPlanes is false for a hardware picture.
    if (info.pixelFormat.hardware || format < Format::Yuv420p || format > Format::Rgb24 || channel > Picture::CR)
        return {};

    Layout const layout = GetPicturePixelFormatType(format);
    if (layout == Layout::Packed)
        return channel == Picture::LUMA ? PlaneSize_t{info.width * (format == Format::Rgb24 ? 3 : 2), info.height}
                                        : PlaneSize_t{};
    if (channel == Picture::LUMA)
        return {info.width, info.height};

    Chroma const chroma = GetPictureChroma(format);
    uint64_t const height = chroma == Chroma::Yuv420 ? info.height / 2 : info.height;
    // A semi-planar format keeps both chroma components together in CB, hence the full width; CR
    // stays empty. At 1920x1080 in 4:2:0, CB is 1920 samples by 540 lines.
    if (layout == Layout::SemiPlanar)
        return channel == Picture::CB ? PlaneSize_t{info.width, height} : PlaneSize_t{};
    return {chroma == Chroma::Yuv444 ? info.width : info.width / 2, height};
}

std::shared_ptr<PictureInfo_t> OrDefault(std::shared_ptr<PictureInfo_t> info)
{
    // Replaces null, since the methods below dereference m_Info unchecked.
    return info ? std::move(info) : std::make_shared<PictureInfo_t>();
}

} // namespace

Picture::Picture() : m_Info(std::make_shared<PictureInfo_t>()) {}

Picture::Picture(std::shared_ptr<PictureInfo_t> info, Pcr const& pts, bool allocate)
    : m_Info(OrDefault(std::move(info))), m_Pts(pts)
{
    if (!allocate)
        return;
    for (Channel_e const channel : CHANNELS) {
        m_LineSizes[channel] = GetChannelLineSampleSize(channel);
        if (uint64_t const size = m_LineSizes[channel] * GetChannelHeight(channel); size != 0)
            m_Channels[channel] = ByteSlice(size);
    }
}

Picture::Picture(std::shared_ptr<PictureInfo_t> info, Pcr const& pts, ByteSlice const* channels,
                 uint64_t const* lineSizes)
    : m_Info(OrDefault(std::move(info))), m_Pts(pts)
{
    std::copy_n(channels, m_Channels.size(), m_Channels.begin());
    std::copy_n(lineSizes, m_LineSizes.size(), m_LineSizes.begin());
}

Picture::Picture(Picture const& source, bool copyInfo, bool copyData) : Picture(source)
{
    // The plain copy shares the info object with `source`, so a later SetFrameRate would change
    // both unless it is copied here.
    if (copyInfo)
        m_Info = std::make_shared<PictureInfo_t>(*m_Info);
    if (copyData)
        for (ByteSlice& plane : m_Channels)
            if (!plane.empty())
                plane = plane.Clone();
}

void Picture::SetFrameRate(uint64_t numerator, uint64_t denominator)
{
    m_Info->frameRateNumerator = numerator;
    m_Info->frameRateDenominator = denominator;
}

uint64_t Picture::GetChannelWidth(Channel_e channel) const
{
    return GetPlaneSize(*m_Info, channel).width;
}

uint64_t Picture::GetChannelHeight(Channel_e channel) const
{
    return GetPlaneSize(*m_Info, channel).height;
}

uint64_t Picture::GetChannelLineSampleSize(Channel_e channel) const
{
    return GetChannelWidth(channel) * (GetPictureBitDepth(m_Info->pixelFormat.format) > 8 ? 2 : 1);
}

uint64_t Picture::GetChannelLineSize(Channel_e channel) const
{
    return channel <= CR && GetWidth() != 0 ? m_LineSizes[channel] : 0;
}

ByteSlice Picture::GetChannel(Channel_e channel) const
{
    return channel <= CR ? m_Channels[channel] : ByteSlice();
}

bool Picture::HasPlanes() const
{
    return std::ranges::all_of(CHANNELS, [this](Channel_e channel) {
        uint64_t const lineBytes = GetChannelLineSampleSize(channel);
        uint64_t const height = GetChannelHeight(channel);
        if (lineBytes == 0 || height == 0)
            return channel != LUMA;
        uint64_t const size = m_Channels[channel].size();
        // The last line needs only its samples, not a whole line size: 1080 lines of 1920 bytes at
        // a line size of 2048 fit in 1079 * 2048 + 1920 bytes. The first two tests keep the
        // subtraction from wrapping and the divisor from being zero.
        return m_LineSizes[channel] >= lineBytes && size >= lineBytes &&
               (size - lineBytes) / m_LineSizes[channel] >= height - 1;
    });
}

void Picture::CopyField(Picture const& source, Picture& target, uint64_t field)
{
    if (source.GetWidth() != target.GetWidth() || source.GetHeight() != target.GetHeight() || !source.HasPlanes() ||
        !target.HasPlanes() || source.m_Info->pixelFormat != target.m_Info->pixelFormat)
        return;
    for (Channel_e const channel : CHANNELS) {
        uint64_t const lineBytes = target.GetChannelLineSampleSize(channel);
        uint64_t const height = lineBytes != 0 ? target.GetChannelHeight(channel) : 0;
        // Field 0 takes the even lines and field 1 the odd. Each side steps by its own line size,
        // so padding may differ.
        for (uint64_t line = field; line < height; line += 2)
            std::memmove(target.m_Channels[channel].data() + line * target.m_LineSizes[channel],
                         source.m_Channels[channel].data() + line * source.m_LineSizes[channel], lineBytes);
    }
}

} // namespace Vyr
