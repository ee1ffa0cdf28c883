#pragma once

#include <vyr/media/picture/PictureProcessor.h>

namespace Vyr {

/// Weaves each pair of progressive pictures into one frame, top field first, at half the rate and with the PTS of the
/// first. Interlaced pictures pass; all others are dropped.
///
/// The frame's planes and description are reused: copy them to keep them beyond the callback.
class VYR_API PictureInterlacer : public PictureProcessor {
public:
    void PutPicture(Picture const& picture) override;
    void Drain() override {}

private:
    void Weave(Picture const& picture);

    Picture m_Frame;
    bool m_NextIsFirstField = true;
};

} // namespace Vyr
