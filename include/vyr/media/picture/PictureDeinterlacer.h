#pragma once

#include <vyr/media/picture/PictureProcessor.h>

namespace Vyr {

/// Makes a progressive picture of each field, and so doubles the frame rate; a product of the plug-in "ffmpeg".
///
/// It looks one frame ahead, which Drain releases. Pictures that are not interlaced pass unchanged. Receivers may keep
/// the pictures that it makes.
class VYR_API PictureDeinterlacer : public PictureProcessor {};

} // namespace Vyr
