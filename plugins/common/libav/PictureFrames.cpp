#include "common/libav/PictureFrames.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace Vyr::Libav {
namespace {

using Format = PictureInfo_t::PixelFormat_e;

/// In the order of PixelFormat_e.
constexpr AVPixelFormat FORMATS[] = {
    AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P,
    AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P,  AV_PIX_FMT_YUVJ444P,  AV_PIX_FMT_NV12,    AV_PIX_FMT_P010,
    AV_PIX_FMT_NV16,      AV_PIX_FMT_NV20,     AV_PIX_FMT_YUYV422,   AV_PIX_FMT_Y210,    AV_PIX_FMT_RGB24,
};

/// How far up in its 16 bits libav keeps a sample.
int GetShift(AVFrame const& frame)
{
    return av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format))->comp[0].shift;
}

/// Shifts to the left, or by a negative count to the right.
void CopyShifted(unsigned char const* source, unsigned char* target, size_t byteCount, int shift)
{
    for (size_t offset = 0; offset + sizeof(uint16_t) <= byteCount; offset += sizeof(uint16_t)) {
        uint16_t sample;
        std::memcpy(&sample, source + offset, sizeof sample);
        sample = static_cast<uint16_t>(shift >= 0 ? sample << shift : sample >> -shift);
        std::memcpy(target + offset, &sample, sizeof sample);
    }
}

/// Libav rounds the size of a subsampled plane up, so the last column and the last line are repeated for it.
void CopyPlane(Picture const& picture, Picture::Channel_e channel, AVFrame& frame)
{
    auto const format = static_cast<AVPixelFormat>(frame.format);
    AVPixFmtDescriptor const& layout = *av_pix_fmt_desc_get(format);
    int const shift = GetShift(frame);
    auto const step = static_cast<size_t>(layout.comp[layout.comp[1].plane == int(channel) ? 1 : int(channel)].step);
    auto const frameBytes = static_cast<size_t>(av_image_get_linesize(format, frame.width, int(channel)));
    auto const frameLines =
        static_cast<size_t>(AV_CEIL_RSHIFT(frame.height, channel == Picture::LUMA ? 0 : layout.log2_chroma_h));
    ByteSlice const plane = picture.GetChannel(channel);
    size_t const lines = picture.GetChannelHeight(channel);
    size_t const bytes = lines != 0 ? picture.GetChannelLineSampleSize(channel) : 0;

    for (size_t line = 0; line < frameLines; ++line) {
        unsigned char* const target = frame.data[channel] + line * static_cast<size_t>(frame.linesize[channel]);
        if (bytes != 0) {
            unsigned char const* source = &plane[std::min(line, lines - 1) * picture.GetChannelLineSize(channel)];
            if (shift != 0)
                CopyShifted(source, target, bytes, shift);
            else
                std::memcpy(target, source, bytes);
        }
        for (size_t offset = bytes; offset < frameBytes; ++offset)
            target[offset] = offset >= step ? target[offset - step] : 0;
    }
}

bool HasOddChroma(AVFrame const& frame)
{
    AVPixFmtDescriptor const& layout = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    return (layout.log2_chroma_w != 0 && frame.width % 2 != 0) || (layout.log2_chroma_h != 0 && frame.height % 2 != 0);
}

void Describe(PictureInfo_t const& info, AVFrame& frame)
{
    frame.format = ToLibav(info.pixelFormat.format);
    frame.width = static_cast<int>(info.width);
    frame.height = static_cast<int>(info.height);
    frame.interlaced_frame = info.scanType == PictureInfo_t::ScanType_e::Interlaced;
    frame.top_field_first = frame.interlaced_frame && info.fieldOrder;
    if (info.aspectNumerator != 0 && info.aspectDenominator != 0)
        av_reduce(&frame.sample_aspect_ratio.num, &frame.sample_aspect_ratio.den,
                  static_cast<int64_t>(info.aspectNumerator * info.height),
                  static_cast<int64_t>(info.aspectDenominator * info.width), UINT16_MAX);
}

} // namespace

AVPixelFormat ToLibav(Format format)
{
    auto const index = static_cast<size_t>(format);
    return index < std::size(FORMATS) ? FORMATS[index] : AV_PIX_FMT_NONE;
}

Format FromLibav(AVPixelFormat format)
{
    auto const* const found = std::ranges::find(FORMATS, format);
    return found != std::end(FORMATS) ? static_cast<Format>(found - FORMATS) : Format::None;
}

FramePtr BorrowFrame(Picture const& picture)
{
    if (!picture.HasPlanes() || picture.GetWidth() > INT_MAX || picture.GetHeight() > INT_MAX)
        return nullptr;
    FramePtr frame = MakeFrame();
    Describe(*picture.GetInfo(), *frame);

    bool const mustCopy = GetShift(*frame) != 0 || HasOddChroma(*frame);
    if (mustCopy && !Succeeded(av_frame_get_buffer(frame.get(), 0), "Allocating a frame"))
        return nullptr;
    for (Picture::Channel_e const channel : Picture::CHANNELS) {
        if (int(channel) == av_pix_fmt_count_planes(static_cast<AVPixelFormat>(frame->format)))
            break;
        if (mustCopy) {
            CopyPlane(picture, channel, *frame);
        } else {
            frame->data[channel] = picture.GetChannel(channel).data();
            frame->linesize[channel] = static_cast<int>(picture.GetChannelLineSize(channel));
        }
    }
    return frame;
}

Picture WrapFrame(FramePtr frame, std::shared_ptr<PictureInfo_t> info, Pcr const& pts)
{
    info->width = static_cast<uint64_t>(frame->width);
    info->height = static_cast<uint64_t>(frame->height);
    info->pixelFormat = {FromLibav(static_cast<AVPixelFormat>(frame->format))};
    Picture const geometry(info, pts, false);
    if (info->pixelFormat.format == Format::None)
        return geometry;

    int const shift = GetShift(*frame);
    Qen::CSharedPtr<AVFrame> const owner = Share(std::move(frame));
    AVFrame const& source = *owner;

    ByteSlice planes[3];
    uint64_t lineSizes[3] = {};
    for (Picture::Channel_e const channel : Picture::CHANNELS) {
        uint64_t const lines = geometry.GetChannelHeight(channel);
        if (lines == 0 || source.linesize[channel] <= 0)
            continue;
        lineSizes[channel] = static_cast<uint64_t>(source.linesize[channel]);
        size_t const size = (lines - 1) * lineSizes[channel] + geometry.GetChannelLineSampleSize(channel);
        if (shift == 0) {
            planes[channel] = ByteSlice(owner.GetRef(), source.data[channel], size);
        } else {
            planes[channel] = ByteSlice(size);
            CopyShifted(source.data[channel], planes[channel].data(), size, -shift);
        }
    }
    return {std::move(info), pts, planes, lineSizes};
}

} // namespace Vyr::Libav
