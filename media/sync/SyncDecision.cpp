#include <vyr/media/sync/SyncDecision.h>

#include <algorithm>

namespace Vyr {

bool SyncDecision::IsSyncRequired(Pcr const& pts, Pcr const& now, RealTimeStc::Confidence_e confidence)
{
    constexpr unsigned STEADY = 2;
    constexpr uint64_t FINE_LIMIT = Pcr::BASE_FREQUENCY / 50;
    constexpr uint64_t COARSE_LIMIT = Pcr::BASE_FREQUENCY * 7 / 2;

    if (!pts.IsValid() || !now.IsValid())
        return false;
    bool const isContinuous = m_ExpectedPts.IsValid() && Pcr::AbsDiff(m_ExpectedPts, pts).GetBase() <= m_Tolerance;
    m_Continuity = isContinuous ? std::min(m_Continuity + 1, STEADY) : 0;

    uint64_t const distance = Pcr::AbsDiff(pts, now).GetBase();
    if (distance <= m_Tolerance + 1 || distance > COARSE_LIMIT)
        return false;
    if (distance > FINE_LIMIT)
        return confidence != RealTimeStc::Confidence_e::None;
    return confidence == RealTimeStc::Confidence_e::Fine && m_Continuity == STEADY;
}

} // namespace Vyr
