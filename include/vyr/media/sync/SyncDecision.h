#pragma once

#include <vyr/foundation/time/RealTimeStc.h>

namespace Vyr {

/// Decides for one audio output whether its distance from the clock is to be corrected.
///
/// Beyond 20 ms, up to 3.5 s, any usable clock has the distance closed at once; beyond that the times are taken to be
/// unrelated. Where asked, a distance beyond 20 ms is closed only once two readings in a row find it, within 20 ms of
/// each other (the first reading, and the one after a closing, need no other): one odd reading is not a new distance,
/// and a clock and a stream that step together cross the step up to a block apart. Within 20 ms, with a fine clock and
/// a stream that has been continuous twice running, the distance is followed through a smoothed estimate, and drift is
/// corrected gradually: only once the estimate leaves the spread that the clock's jitter gives the readings, and then
/// until no offset is left.
class VYR_API SyncDecision {
public:
    /// `tolerance` is the error, in 90 kHz ticks, that still counts as continuous. One tick more is never corrected.
    /// `confirmsDistance` makes a distance beyond 20 ms wait for a second reading to find it.
    explicit SyncDecision(uint64_t tolerance, bool confirmsDistance = false)
        : m_Tolerance(tolerance), m_ConfirmsDistance(confirmsDistance)
    {}

    uint64_t GetTolerance() const { return m_Tolerance; }
    /// The time with which a continuous stream goes on; invalid when unknown.
    void SetExpectedPts(Pcr const& pts) { m_ExpectedPts = pts; }
    /// `pts` is that of the audio about to be played. Each call counts towards continuity, unless a time is invalid.
    /// True when the distance is to be closed at once.
    bool IsSyncRequired(Pcr const& pts, Pcr const& now, RealTimeStc::Confidence_e confidence);
    /// After IsSyncRequired: the offset, in 90 kHz ticks, that is to be worked off gradually; positive when the audio
    /// is early. 0 while there is nothing to correct.
    double GetDrift() const { return m_Direction != 0 ? m_Offset : 0; }
    /// Tells that `ticks` of the offset have been worked off, in its own direction. Less than half a step more would
    /// overshoot, and ends the correction.
    void Corrected(double ticks);

private:
    void FollowOffset(double offset);
    void ForgetOffset();

    uint64_t m_Tolerance;
    bool m_ConfirmsDistance;
    Pcr m_ExpectedPts;
    unsigned m_Continuity = 0;
    double m_Offset = 0;            ///< Smoothed: PTS minus clock, in ticks.
    double m_Spread = 0;            ///< The mean distance of the readings from it.
    uint64_t m_Readings = 0;        ///< Since the estimate was last begun.
    int m_Direction = 0;            ///< Of a correction under way: 1 while the audio is early, -1 while late.
    int64_t m_LastDistance = 0;     ///< PTS minus clock, in 90 kHz ticks, of the reading before,
    bool m_HasLastDistance = false; ///< unless none came, or that one was closed or unrelated.
};

} // namespace Vyr
