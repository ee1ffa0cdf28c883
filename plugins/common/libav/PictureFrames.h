#pragma once

#include "common/libav/Handles.h"

#include <vyr/media/picture/Picture.h>

namespace Vyr::Libav {

/// AV_PIX_FMT_NONE and PixelFormat_e::None stand for a format that the other side does not have.
AVPixelFormat ToLibav(PictureInfo_t::PixelFormat_e format);
PictureInfo_t::PixelFormat_e FromLibav(AVPixelFormat format);

/// Pictures do not name their colour matrix: it is taken to be BT.601 at these heights, and BT.709 above them.
constexpr bool IsStandardDefinition(int height)
{
    return height <= 576;
}

/// The picture's samples, size, format, sample aspect ratio and field flags as a frame without a time stamp; null for a
/// picture without planes.
///
/// The frame owns no buffer and is valid as long as the picture is, so libav copies it if it keeps it: producers of
/// pictures may reuse their planes. Samples are copied here only where libav lays them out differently (P010, Y210,
/// and subsampled chroma at an odd size).
FramePtr BorrowFrame(Picture const& picture);

/// A picture that owns the frame and shares its buffers. Size and pixel format are written into `info`; the rest of it
/// is the caller's. The picture has no planes when FromLibav does not know the format.
Picture WrapFrame(FramePtr frame, std::shared_ptr<PictureInfo_t> info, Pcr const& pts);

} // namespace Vyr::Libav
