#pragma once

#include "common/libav/Handles.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace Vyr::Libav {

/// Changes the pixel format and the size of frames.
///
/// Each operation returns the frame itself when it is right already, and null, with a log line, on failure.
class FormatConverter {
public:
    struct Raster_t {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;

        bool operator==(Raster_t const&) const = default;
    };

    /// The colour matrix of Y'CbCr results. Usual is what IsStandardDefinition tells, and is never converted.
    enum class Matrix_e { Usual, Bt601 };

    /// `filter` is one of swscale's.
    explicit FormatConverter(int filter = SWS_BICUBIC, Matrix_e matrix = Matrix_e::Usual)
        : m_Filter(filter), m_Matrix(matrix)
    {}

    FramePtr Convert(FramePtr frame, AVPixelFormat format);
    FramePtr Scale(FramePtr frame, Raster_t const& target);

private:
    bool IsRight(Raster_t const& source, Raster_t const& target) const;
    FramePtr RunSwscale(FramePtr frame, Raster_t const& target);
    void Open();

    int m_Filter;
    Matrix_e m_Matrix;
    std::unique_ptr<SwsContext, decltype(&sws_freeContext)> m_Context{nullptr, &sws_freeContext};
    Raster_t m_Source;
    Raster_t m_Target;
};

/// The format that holds the same samples in a plane for each component.
AVPixelFormat GetPlanarFormat(AVPixelFormat format);

} // namespace Vyr::Libav
