#pragma once

#include <qen/Delegate.h>
#include <vyr/media/picture/Picture.h>
#include <vyr/media/sdi/SdiFrame.h>

namespace Vyr {

/// Lays pictures out as progressive HD-SDI frames, with timing references, line numbers and line CRCs; the blanking
/// holds zero words.
///
/// It takes 8-bit planar 4:2:0 of two sizes, and logs and drops any other picture:
/// - 1920x1080, always with 2200 samples a line, which is standard at 29.97, 30, 59.94 and 60 frames a second;
/// - 1280x720 at 25, 29.97, 30, 50, 59.94 or 60 frames a second, with that rate's line length (SMPTE ST 296).
///
/// Not thread-safe. Subscribers run inside PutPicture and may keep the frame: each has a buffer of its own.
class VYR_API SdiFormatter : public Qen::CPublisher<void(SdiFrame_t const&)> {
public:
    void PutPicture(Picture const& picture);

private:
    uint64_t m_PictureCount = 0;
    ByteSlice m_Frame;
};

} // namespace Vyr
