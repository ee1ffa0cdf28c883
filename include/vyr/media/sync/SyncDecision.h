#pragma once

#include <vyr/foundation/time/RealTimeStc.h>

namespace Vyr {

/// Decides for one audio output whether its distance from the clock is to be corrected.
///
/// Up to 20 ms this takes a fine clock and a stream that has been continuous twice running; up to 3.5 s any usable
/// clock will do; beyond that the times are taken to be unrelated.
class VYR_API SyncDecision {
public:
    /// `tolerance` is the error, in 90 kHz ticks, that still counts as continuous. One tick more is never corrected.
    explicit SyncDecision(uint64_t tolerance) : m_Tolerance(tolerance) {}

    /// The time with which a continuous stream goes on; invalid when unknown.
    void SetExpectedPts(Pcr const& pts) { m_ExpectedPts = pts; }
    /// `pts` is that of the audio about to be played. Each call counts towards continuity, unless a time is invalid.
    bool IsSyncRequired(Pcr const& pts, Pcr const& now, RealTimeStc::Confidence_e confidence);

private:
    uint64_t m_Tolerance;
    Pcr m_ExpectedPts;
    unsigned m_Continuity = 0;
};

} // namespace Vyr
