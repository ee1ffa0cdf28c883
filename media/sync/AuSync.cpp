#include <vyr/media/sync/AuSync.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

/// A time that goes back by less than this is taken for jitter, not for a new time line.
constexpr Pcr STEP_BACK_TOLERANCE(Pcr::BASE_FREQUENCY / 500, 0);

bool IsKnownEarlier(Pcr const& a, Pcr const& b)
{
    return a.IsValid() && b.IsValid() && a.IsEarlierThan(b);
}

bool IsStepBack(Pcr const& time, Pcr const& before)
{
    return time.IsValid() && IsKnownEarlier(time + STEP_BACK_TOLERANCE, before);
}

bool IsInSyncRange(Pcr const& pts, Pcr const& now)
{
    uint64_t const distance = Pcr::AbsDiff(now, pts).GetBase();
    return distance >= AuSync::MIN_SYNC_DELTA && distance <= AuSync::MAX_SYNC_DELTA;
}

} // namespace

void AuSync::InsertAccessUnit(AccessUnit const& accessUnit)
{
    AccessUnit copy(accessUnit.GetData().Clone(), accessUnit.GetPts(), accessUnit.GetDts());
    std::lock_guard const lock(m_Mutex);
    if (IsStepBack(copy.GetPts(), m_NewestPts)) {
        Qen::MyPrintf("%s()%d: Going backwards, a new time line begins", __func__, __LINE__);
        ++m_InsertLine;
    }
    if (copy.GetPts().IsValid())
        m_NewestPts = copy.GetPts();
    if (m_AccessUnits.size() > MAX_BUFFER_SIZE) {
        Qen::MyPrintf("%s()%d: Buffer overflow, popping AU", __func__, __LINE__);
        m_AccessUnits.pop_front();
    }
    m_AccessUnits.push_back({std::move(copy), m_InsertLine});
}

bool AuSync::GetAccessUnit(AccessUnit& result, Pcr const& now)
{
    result = AccessUnit();
    std::lock_guard const lock(m_Mutex);
    FollowClock(now);
    if (m_AccessUnits.empty())
        return false;

    Pcr const pts = GetDueTime(m_AccessUnits.front());
    bool const isTimed = m_AccessUnits.size() < MAX_BUFFER_SIZE && pts.IsValid() && now.IsValid();
    if (isTimed && (m_Synced || IsInSyncRange(pts, now))) {
        if (pts.IsLaterThan(now)) {
            m_Synced = true;
            return false;
        }
        if (!m_Synced) {
            Qen::MyPrintf("%s()%d: AU is already late, skip to catch up", __func__, __LINE__);
            while (!m_AccessUnits.empty() && IsKnownEarlier(GetDueTime(m_AccessUnits.front()), now))
                m_AccessUnits.pop_front();
            if (m_AccessUnits.empty()) {
                Qen::MyPrintf("%s()%d: No more AUs to sync", __func__, __LINE__);
                return false;
            }
        }
    }
    result = std::move(m_AccessUnits.front().unit);
    m_AccessUnits.pop_front();
    return true;
}

void AuSync::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_AccessUnits.clear();
}

void AuSync::FollowClock(Pcr const& now)
{
    if (now.IsValid() && now != m_LastNow) {
        TakeBackJitter(now);
        if (IsStepBack(now, m_LastNow))
            FollowStepBack(now);
        else
            m_PreviousNow = m_LastNow;
        m_LastNow = now;
    }
    if (!m_AccessUnits.empty() && m_AccessUnits.front().line > m_ClockLine) {
        // The stream stepped back, but the clock did not.
        m_ClockLine = m_AccessUnits.front().line;
    }
}

void AuSync::FollowStepBack(Pcr const& now)
{
    m_BeforeStep = {m_LastNow, m_ClockLine, m_ClockStep};
    // The clock went on for about as long as between the two readings before.
    Pcr advance(0);
    if (IsKnownEarlier(m_PreviousNow, m_LastNow) && (m_LastNow - m_PreviousNow).GetBase() < MIN_SYNC_DELTA)
        advance = m_LastNow - m_PreviousNow;
    Pcr const step = m_LastNow + advance - now;
    if (m_ClockLine > m_InsertLine) {
        // Once more before the time stamps step: the queued units' line lies further ahead.
        m_ClockStep += step;
    } else {
        ++m_ClockLine;
        m_ClockStep = step;
    }
    m_PreviousNow.SetInvalid();
}

void AuSync::TakeBackJitter(Pcr const& now)
{
    // A clock that reads as before its step back at once after it, only jittered.
    if (m_BeforeStep.now.IsValid() && !IsStepBack(now, m_BeforeStep.now)) {
        m_LastNow = m_BeforeStep.now;
        m_ClockLine = m_BeforeStep.line;
        m_ClockStep = m_BeforeStep.step;
    }
    m_BeforeStep.now.SetInvalid();
}

Pcr AuSync::GetDueTime(Queued_t const& queued) const
{
    Pcr const& pts = queued.unit.GetPts();
    if (queued.line == m_ClockLine || !pts.IsValid())
        return pts;
    // The clock has stepped back since this unit's time line: it is due when the clock would have reached it.
    return queued.line + 1 == m_ClockLine ? pts - m_ClockStep : Pcr();
}

} // namespace Vyr
