#pragma once

#include <vyr/media/picture/PictureProcessor.h>

#include <map>
#include <vector>

namespace Vyr {

/// Expands soft-telecined film into the frames that a display shows, all top field first:
///
///     in    At Ab At | Bb Bt | Cb Ct Cb | Dt Db
///     out   At Ab | At Bb | Bt Cb | Ct Cb | Dt Db
///
/// A run begins at a top-field-first picture that repeats its first field. Other pictures pass, and so does one that
/// breaks the cadence, with a log line. Receivers may keep the woven frames.
class VYR_API PicturePulldown32 : public PictureProcessor {
public:
    /// By frame-rate format, the cycle of frame durations in 90 kHz ticks.
    static std::map<int, std::vector<int>> const FRAMERATE_DISPLAY_TIMES;

    void PutPicture(Picture const& picture) override;
    void Drain() override {}

    /// The key of a rate in FRAMERATE_DISPLAY_TIMES. A rate that has none counts as 50 frames a second.
    static int GetFrameRateFormat(uint64_t numerator, uint64_t denominator);

private:
    void ContinueRun(Picture const& picture);
    void HoldTopField(Picture const& picture);
    Pcr Advance(PictureInfo_t const& info);

    Pcr m_Pts;       ///< Of the run's last frame.
    Picture m_Frame; ///< During a run, the next frame with only its top field; otherwise of width 0.
    uint64_t m_FrameTimeIndex = 0;
};

} // namespace Vyr
