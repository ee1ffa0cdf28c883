/*
 * Changes the pixel format and size of frames with swscale, and works around layouts that it does
 * not support. Scale takes up to three steps: Rearrange into planar form, RunSwscale, and
 * Rearrange into the target layout. A null frame from a failed step passes through the later ones.
 * The swscale context is kept until the source or target raster changes, so a converter works best
 * on a run of like frames.
 */
#include "FormatConverter.h"

#include "common/libav/PictureFrames.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <string>
#include <vector>

namespace Vyr::Libav {
namespace {

using Raster_t = FormatConverter::Raster_t;

Raster_t GetRaster(AVFrame const& frame)
{
    return {static_cast<AVPixelFormat>(frame.format), frame.width, frame.height};
}

bool IsRgb(AVPixelFormat format)
{
    return av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB;
}

/// Swscale wants to be told of the full range apart from the format.
AVPixelFormat WithoutRange(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUVJ420P   ? AV_PIX_FMT_YUV420P
           : format == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P
           : format == AV_PIX_FMT_YUVJ444P ? AV_PIX_FMT_YUV444P
                                           : format;
}

// Judged by the format alone: the J formats are the ones that WithoutRange changes.
bool IsFullRange(AVPixelFormat format)
{
    return WithoutRange(format) != format;
}

/// `side` is "src" or "dst".
void SetRaster(SwsContext* context, std::string const& side, Raster_t const& raster)
{
    av_opt_set_int(context, (side + "_format").c_str(), WithoutRange(raster.format), 0);
    av_opt_set_int(context, (side + "_range").c_str(), IsFullRange(raster.format), 0);
    av_opt_set_int(context, (side + "w").c_str(), raster.width, 0);
    av_opt_set_int(context, (side + "h").c_str(), raster.height, 0);
}

/// A frame with the properties of `model` and planes that are not yet written.
FramePtr AllocateLike(AVFrame const& model, Raster_t const& raster)
{
    FramePtr frame = MakeFrame();
    frame->format = raster.format;
    frame->width = raster.width;
    frame->height = raster.height;
    // Copies time stamps and other metadata, but no samples. The buffers can be allocated only
    // once format and size are set.
    int status = av_frame_copy_props(frame.get(), &model);
    if (status >= 0)
        status = av_frame_get_buffer(frame.get(), 0);
    return Succeeded(status, "Allocating a frame") ? std::move(frame) : nullptr;
}

/// Moves the samples into another layout of the same depth and subsampling, for the layouts that swscale lacks.
FramePtr Rearrange(FramePtr frame, AVPixelFormat format)
{
    if (!frame || frame->format == format)
        return frame;
    FramePtr result = AllocateLike(*frame, {format, frame->width, frame->height});
    if (!result)
        return nullptr;
    // The writer ORs each sample into its place.
    for (AVBufferRef const* buffer : result->buf)
        if (buffer != nullptr)
            std::memset(buffer->data, 0, buffer->size);

    AVPixFmtDescriptor const* const from = av_pix_fmt_desc_get(GetRaster(*frame).format);
    AVPixFmtDescriptor const* const to = av_pix_fmt_desc_get(format);
    // Holds one line as plain numbers, whatever the packing. The first component has the widest
    // lines, so the others fit too.
    std::vector<uint16_t> samples(static_cast<size_t>(frame->width));
    for (int component = 0; component < to->nb_components; ++component) {
        // Rounds up: a width of 1919 with halved chroma has 960 chroma samples. RGB formats have a
        // shift of 0 for all components.
        int const width = AV_CEIL_RSHIFT(frame->width, component == 0 ? 0 : to->log2_chroma_w);
        int const height = AV_CEIL_RSHIFT(frame->height, component == 0 ? 0 : to->log2_chroma_h);
        for (int line = 0; line < height; ++line) {
            av_read_image_line(samples.data(), const_cast<uint8_t const**>(frame->data), frame->linesize, from, 0, line,
                               component, width, 0);
            av_write_image_line(samples.data(), result->data, result->linesize, to, 0, line, component, width);
        }
    }
    return result;
}

} // namespace

// Rearrange copies samples without converting them, so a format and its planar partner must agree
// in depth and subsampling. Formats that are not listed come back unchanged.
AVPixelFormat GetPlanarFormat(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_NV12: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_P010: return AV_PIX_FMT_YUV420P10;
    case AV_PIX_FMT_NV16:
    case AV_PIX_FMT_YUYV422: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_NV20:
    case AV_PIX_FMT_Y210: return AV_PIX_FMT_YUV422P10;
    case AV_PIX_FMT_RGB24: return AV_PIX_FMT_GBRP;
    default: return format;
    }
}

FramePtr FormatConverter::Convert(FramePtr frame, AVPixelFormat format)
{
    // Read before the frame is moved from.
    Raster_t const target{format, frame->width, frame->height};
    return Scale(std::move(frame), target);
}

FramePtr FormatConverter::Scale(FramePtr frame, Raster_t const& target)
{
    Raster_t const source = GetRaster(*frame);
    if (IsRight(source, target))
        return frame;
    if (!sws_isSupportedInput(source.format))
        frame = Rearrange(std::move(frame), GetPlanarFormat(source.format));
    // If swscale could not write Y210, for instance, it would write YUV422P10, and Rearrange would
    // then pack that.
    AVPixelFormat const scaled = sws_isSupportedOutput(target.format) ? target.format : GetPlanarFormat(target.format);
    return Rearrange(RunSwscale(std::move(frame), {scaled, target.width, target.height}), target.format);
}

bool FormatConverter::IsRight(Raster_t const& source, Raster_t const& target) const
{
    // An equal raster is not enough when BT.601 is asked for: a high-definition frame still has to
    // change its matrix, while a standard-definition one has it already.
    return source == target && (m_Matrix == Matrix_e::Usual || IsStandardDefinition(source.height));
}

FramePtr FormatConverter::RunSwscale(FramePtr frame, Raster_t const& target)
{
    // Asked again because Rearrange may have produced the target raster by itself.
    if (!frame || IsRight(GetRaster(*frame), target))
        return frame;
    if (GetRaster(*frame) != m_Source || target != m_Target) {
        // Stored even if Open fails. Like frames then find no context and fail at once, without
        // another attempt to make one.
        m_Source = GetRaster(*frame);
        m_Target = target;
        Open();
    }
    FramePtr result = m_Context ? AllocateLike(*frame, target) : nullptr;
    int const status = result ? sws_scale_frame(m_Context.get(), result.get(), frame.get()) : AVERROR(ENOSYS);
    return Succeeded(status, "Converting a picture") ? std::move(result) : nullptr;
}

void FormatConverter::Open()
{
    m_Context.reset(sws_alloc_context());
    if (!m_Context)
        return;
    // Swscale reads these options in sws_init_context, so they have to be set before it.
    SetRaster(m_Context.get(), "src", m_Source);
    SetRaster(m_Context.get(), "dst", m_Target);
    av_opt_set_int(m_Context.get(), "sws_flags", m_Filter, 0);
    if (sws_init_context(m_Context.get(), nullptr, nullptr) < 0) {
        m_Context.reset();
    } else if (IsRgb(m_Source.format) != IsRgb(m_Target.format) || m_Matrix == Matrix_e::Bt601) {
        constexpr int UNITY = 1 << 16;
        // The matrix follows the height of the Y'CbCr side: for RGB of 1080 lines scaled to Y'CbCr
        // of 576, the 576 decides.
        int const height = (IsRgb(m_Source.format) ? m_Target : m_Source).height;
        int const* const matrix = sws_getCoefficients(IsStandardDefinition(height) ? SWS_CS_ITU601 : SWS_CS_ITU709);
        // Differs from the source's matrix only when BT.601 is asked for: 1080 lines are then read
        // as BT.709 and written as BT.601.
        int const* const targetMatrix = m_Matrix == Matrix_e::Bt601 ? sws_getCoefficients(SWS_CS_ITU601) : matrix;
        // Brightness is left at 0; contrast and saturation are 16.16 fixed point, where 65536
        // means unchanged.
        sws_setColorspaceDetails(m_Context.get(), matrix, IsFullRange(m_Source.format), targetMatrix,
                                 IsFullRange(m_Target.format), 0, UNITY, UNITY);
    }
}

} // namespace Vyr::Libav
