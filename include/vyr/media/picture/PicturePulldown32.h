#pragma once

#include <vyr/foundation/time/TimeLine.h>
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
/// breaks the cadence, with a log line. A picture that ends no later than the one before, as it shows, is judged by a
/// TimeLine: a copy or a late picture is dropped with a log line, and a stream that steps back ends the run under way
/// and goes on from where it stepped to. Receivers may keep the woven frames.
///
/// A run's frames are stamped from its first picture on at the period of the frames shown: film of 24000/1001 or 24/1
/// shows at 30000/1001 or 30/1. The picture that closes the cadence is stamped no earlier than the run's end.
class VYR_API PicturePulldown32 : public PictureProcessor {
public:
    /// By frame-rate format, the cycle of durations in 90 kHz ticks of the frames shown. A run's frames follow each
    /// other at the cycle's mean, each within a tick.
    static std::map<int, std::vector<int>> const FRAMERATE_DISPLAY_TIMES;

    void PutPicture(Picture const& picture) override;
    /// Drops a picture held for the next to tell, with a log line.
    void Drain() override;

    /// The key of a rate in FRAMERATE_DISPLAY_TIMES. A rate that has none counts as 50 frames a second.
    static int GetFrameRateFormat(uint64_t numerator, uint64_t denominator);

private:
    void Take(Picture const& picture);
    void ContinueRun(Picture const& picture);
    void HoldTopField(Picture const& picture);
    /// Delivers a picture that is not part of a run, no earlier than `runEnd`, that of a run just before it.
    void PublishAfterRun(Picture const& picture, Pcr const& runEnd);
    /// The time of the run's next frame.
    Pcr Advance(PictureInfo_t const& info);
    /// The time of a frame of the run, counted from its first.
    Pcr GetFrameTime(PictureInfo_t const& info, uint64_t frame) const;

    Pcr m_Pts;                ///< Of the run's first frame.
    Picture m_Frame;          ///< During a run, the next frame with only its top field; otherwise of width 0.
    uint64_t m_RunFrames = 0; ///< Stamped since the run's first.
    Pcr m_RunEnd;             ///< When the run just ended would show its next frame; invalid otherwise.
    Pcr m_LastPts;            ///< Of the latest picture taken.
    PieceLine<Picture> m_Line;
};

} // namespace Vyr
