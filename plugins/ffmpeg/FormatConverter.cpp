#include "FormatConverter.h"

#include <tuple>

namespace Vyr::Libav {

FramePtr FormatConverter::Convert(FramePtr frame, AVPixelFormat format)
{
    auto const source = static_cast<AVPixelFormat>(frame->format);
    if (source == format)
        return frame;

    // Libav's own cache misses every time for the full-range formats.
    auto const wanted = std::tuple(source, format, frame->width, frame->height);
    if (auto current = std::tie(m_Source, m_Target, m_Width, m_Height); current != wanted) {
        current = wanted;
        m_Context.reset(sws_getContext(m_Width, m_Height, source, m_Width, m_Height, format, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr));
    }

    FramePtr result = MakeFrame();
    result->format = format;
    result->width = m_Width;
    result->height = m_Height;
    int status = m_Context ? av_frame_copy_props(result.get(), frame.get()) : AVERROR(ENOSYS);
    if (status >= 0)
        status = sws_scale_frame(m_Context.get(), result.get(), frame.get());
    return Succeeded(status, "Converting a pixel format") ? std::move(result) : nullptr;
}

} // namespace Vyr::Libav
