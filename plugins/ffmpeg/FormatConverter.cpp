#include "FormatConverter.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <string>
#include <tuple>

namespace Vyr::Libav {
namespace {

/// Swscale wants to be told of the full range apart from the format. `side` is "src" or "dst".
void SetFormat(SwsContext* context, std::string const& side, AVPixelFormat format, int width, int height)
{
    AVPixelFormat const plain = format == AV_PIX_FMT_YUVJ420P   ? AV_PIX_FMT_YUV420P
                                : format == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P
                                : format == AV_PIX_FMT_YUVJ444P ? AV_PIX_FMT_YUV444P
                                                                : format;
    av_opt_set_int(context, (side + "_format").c_str(), plain, 0);
    av_opt_set_int(context, (side + "_range").c_str(), plain != format, 0);
    av_opt_set_int(context, (side + "w").c_str(), width, 0);
    av_opt_set_int(context, (side + "h").c_str(), height, 0);
}

} // namespace

FramePtr FormatConverter::Convert(FramePtr frame, AVPixelFormat format)
{
    auto const source = static_cast<AVPixelFormat>(frame->format);
    if (source == format)
        return frame;

    auto const wanted = std::tuple(source, format, frame->width, frame->height);
    if (auto current = std::tie(m_Source, m_Target, m_Width, m_Height); current != wanted) {
        current = wanted;
        m_Context.reset(sws_alloc_context());
        if (m_Context) {
            SetFormat(m_Context.get(), "src", source, m_Width, m_Height);
            SetFormat(m_Context.get(), "dst", format, m_Width, m_Height);
            if (sws_init_context(m_Context.get(), nullptr, nullptr) < 0)
                m_Context.reset();
        }
    }

    FramePtr result = MakeFrame();
    result->format = format;
    result->width = m_Width;
    result->height = m_Height;
    int status = m_Context ? av_frame_copy_props(result.get(), frame.get()) : AVERROR(ENOSYS);
    if (status >= 0)
        status = av_frame_get_buffer(result.get(), 0);
    if (status >= 0)
        status = sws_scale_frame(m_Context.get(), result.get(), frame.get());
    return Succeeded(status, "Converting a pixel format") ? std::move(result) : nullptr;
}

} // namespace Vyr::Libav
