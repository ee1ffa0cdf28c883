#pragma once

#include "common/libav/Handles.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace Vyr::Libav {

/// Changes the pixel format of frames, and nothing else.
class FormatConverter {
public:
    /// The frame itself when it has that format already; null, with a log line, on failure.
    FramePtr Convert(FramePtr frame, AVPixelFormat format);

private:
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> m_Context{nullptr, &sws_freeContext};
    AVPixelFormat m_Source = AV_PIX_FMT_NONE;
    AVPixelFormat m_Target = AV_PIX_FMT_NONE;
    int m_Width = 0;
    int m_Height = 0;
};

} // namespace Vyr::Libav
