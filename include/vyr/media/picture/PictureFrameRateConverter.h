#pragma once

#include <vyr/media/picture/PictureProcessor.h>

#include <utility>

namespace Vyr {

/// Changes the frame rate by repeating and dropping whole pictures, whose planes the output shares.
///
/// Each picture is delivered once for every instant of the output's time grid that comes before its end. A step back
/// in time, a gap of more than four pictures or another input rate starts a new grid. A picture without a PTS follows
/// the one before it; so does one with the PTS 0, but its copies are stamped 0 too.
class VYR_API PictureFrameRateConverter : public PictureProcessor {
public:
    /// Without a usable rate every picture is dropped with a log line.
    void ConfigureOutput(uint64_t numerator, uint64_t denominator);

    void PutPicture(Picture const& picture) override;
    void Drain() override {}

private:
    /// Starts a new grid at `pts` when it lies more than `maxStep` ticks after the last, or before it.
    void FollowTime(Pcr const& pts, uint64_t maxStep);
    Pcr GetNextOutputTime() const;

    Pcr m_LastPts;
    Pcr m_Origin; ///< Of the grid.
    uint64_t m_OutputNumerator = 0;
    uint64_t m_OutputDenominator = 0;
    std::pair<uint64_t, uint64_t> m_InputRate;
    uint64_t m_OutputCount = 0; ///< Since the origin.
    uint64_t m_Carry = 0;       ///< The fraction of a tick by which pictures without a PTS lag their count.
};

} // namespace Vyr
