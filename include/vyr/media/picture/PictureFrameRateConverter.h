#pragma once

#include <vyr/foundation/time/TimeLine.h>
#include <vyr/media/picture/PictureProcessor.h>

#include <optional>
#include <utility>

namespace Vyr {

/// Changes the frame rate by repeating and dropping whole pictures, whose planes the output shares.
///
/// Each picture is delivered once for every instant of the output's time grid that comes before its end, and the
/// instants of a gap in the time stamps take the picture before it, so that a fixed-rate consumer is never left
/// without one. A gap of more than a second, a step back, or another input rate starts a new grid. A picture that ends
/// no later than the one before is judged by a TimeLine: a copy or a late picture, whose instants have passed, is
/// dropped with a log line. A picture without a PTS follows the one before it.
class VYR_API PictureFrameRateConverter : public PictureProcessor {
public:
    /// Without a usable rate every picture is dropped with a log line.
    void ConfigureOutput(uint64_t numerator, uint64_t denominator);

    void PutPicture(Picture const& picture) override;
    /// Drops a picture held for the next to tell, with a log line.
    void Drain() override;

private:
    /// Delivers a picture taken, at each instant of the grid that comes before its end.
    void Show(Picture const& picture);
    /// Starts a new grid at `pts` when it lies more than a second beyond the end of the last picture, `duration`
    /// ticks long, or before it.
    void FollowTime(Pcr const& pts, uint64_t duration);
    Pcr GetNextOutputTime() const;

    Pcr m_LastPts;
    PieceLine<Picture> m_Line;
    std::optional<Picture> m_Previous; ///< Since the origin.
    Pcr m_Origin;                      ///< Of the grid.
    uint64_t m_OutputNumerator = 0;
    uint64_t m_OutputDenominator = 0;
    std::pair<uint64_t, uint64_t> m_InputRate;
    uint64_t m_OutputCount = 0; ///< Since the origin.
    uint64_t m_Carry = 0;       ///< The fraction of a tick by which pictures without a PTS lag their count.
};

} // namespace Vyr
