#include <vyr/media/sync/AuSync.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

bool IsKnownEarlier(Pcr const& a, Pcr const& b)
{
    return a.IsValid() && b.IsValid() && a.IsEarlierThan(b);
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
    if (!m_AccessUnits.empty() && IsKnownEarlier(copy.GetPts(), m_AccessUnits.front().GetPts())) {
        Qen::MyPrintf("%s()%d: Going backwards is not supported", __func__, __LINE__);
        m_AccessUnits.clear();
    }
    if (m_AccessUnits.size() > MAX_BUFFER_SIZE) {
        Qen::MyPrintf("%s()%d: Buffer overflow, popping AU", __func__, __LINE__);
        m_AccessUnits.pop_front();
    }
    m_AccessUnits.push_back(std::move(copy));
}

bool AuSync::GetAccessUnit(AccessUnit& result, Pcr const& now)
{
    result = AccessUnit();
    std::lock_guard const lock(m_Mutex);
    if (m_AccessUnits.empty())
        return false;

    Pcr const pts = m_AccessUnits.front().GetPts();
    bool const isTimed = m_AccessUnits.size() < MAX_BUFFER_SIZE && pts.IsValid() && now.IsValid();
    if (isTimed && (m_Synced || IsInSyncRange(pts, now))) {
        if (pts.IsLaterThan(now)) {
            m_Synced = true;
            return false;
        }
        if (!m_Synced) {
            Qen::MyPrintf("%s()%d: AU is already late, skip to catch up", __func__, __LINE__);
            while (!m_AccessUnits.empty() && IsKnownEarlier(m_AccessUnits.front().GetPts(), now))
                m_AccessUnits.pop_front();
            if (m_AccessUnits.empty()) {
                Qen::MyPrintf("%s()%d: No more AUs to sync", __func__, __LINE__);
                return false;
            }
        }
    }
    result = std::move(m_AccessUnits.front());
    m_AccessUnits.pop_front();
    return true;
}

void AuSync::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_AccessUnits.clear();
}

} // namespace Vyr
