#include <vyr/media/sync/SyncDecision.h>

#include <algorithm>
#include <cmath>

namespace Vyr {
namespace {

/// Readings that the smoothed offset and spread average over.
constexpr double SMOOTHING = 32;
/// Readings before the estimate is trusted.
constexpr uint64_t SETTLING = 64;
/// How far outside the readings' mean spread the estimate must lie to be drift. The estimate's own noise is some
/// twenty times smaller than that spread.
constexpr double SPREAD_FACTOR = 3;

} // namespace

bool SyncDecision::IsSyncRequired(Pcr const& pts, Pcr const& now, RealTimeStc::Confidence_e confidence)
{
    constexpr unsigned STEADY = 2;
    constexpr uint64_t FINE_LIMIT = Pcr::BASE_FREQUENCY / 50;
    constexpr uint64_t COARSE_LIMIT = Pcr::BASE_FREQUENCY * 7 / 2;

    if (!pts.IsValid() || !now.IsValid()) {
        m_HasLastDistance = false;
        ForgetOffset();
        return false;
    }
    bool const isContinuous = m_ExpectedPts.IsValid() && Pcr::AbsDiff(m_ExpectedPts, pts).GetBase() <= m_Tolerance;
    m_Continuity = isContinuous ? std::min(m_Continuity + 1, STEADY) : 0;

    uint64_t const distance = Pcr::AbsDiff(pts, now).GetBase();
    bool const isFar =
        distance > FINE_LIMIT && distance <= COARSE_LIMIT && confidence != RealTimeStc::Confidence_e::None;
    // One odd reading is not a new distance: a far one waits for the next reading to find it again, within 20 ms. A
    // clock and a stream that step together, crossing the step up to a block apart, so lose nothing.
    auto const signedDistance = pts.IsLaterThan(now) ? int64_t(distance) : -int64_t(distance);
    bool const waits = m_ConfirmsDistance && isFar && m_HasLastDistance &&
                       uint64_t(std::abs(signedDistance - m_LastDistance)) > FINE_LIMIT;
    m_LastDistance = signedDistance;
    m_HasLastDistance = distance <= COARSE_LIMIT && (waits || !isFar);
    if (distance <= FINE_LIMIT && confidence == RealTimeStc::Confidence_e::Fine && m_Continuity == STEADY) {
        double const ticks = double(Pcr::AbsDiff(pts, now).GetValue()) / Pcr::EXT_RANGE;
        FollowOffset(pts.IsLaterThan(now) ? ticks : -ticks);
        return false;
    }
    if (waits)
        return false;
    ForgetOffset();
    if (distance <= m_Tolerance + 1 || distance > COARSE_LIMIT)
        return false;
    return isFar;
}

void SyncDecision::FollowOffset(double offset)
{
    if (m_Readings++ == 0) {
        m_Offset = offset;
        m_Spread = 0;
        return;
    }
    m_Offset += (offset - m_Offset) / SMOOTHING;
    m_Spread += (std::abs(offset - m_Offset) - m_Spread) / SMOOTHING;
    if (m_Readings < SETTLING)
        return;

    int const direction = m_Offset > 0 ? 1 : -1;
    if (m_Direction == 0 && std::abs(m_Offset) > std::max(double(m_Tolerance), SPREAD_FACTOR * m_Spread))
        m_Direction = direction;
    else if (m_Direction != direction)
        m_Direction = 0; // worked off
}

void SyncDecision::Corrected(double ticks)
{
    m_Offset -= ticks;
    if (std::abs(m_Offset) < std::abs(ticks) / 2 || (m_Offset > 0) != (m_Direction > 0))
        m_Direction = 0;
}

void SyncDecision::ForgetOffset()
{
    m_Readings = 0;
    m_Direction = 0;
}

} // namespace Vyr
