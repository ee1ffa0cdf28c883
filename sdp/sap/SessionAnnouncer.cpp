#include <vyr/sdp/sap/SessionAnnouncer.h>

#include <qen/Time.h>
#include <vyr/foundation/sched/SharedScheduler.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Vyr {
namespace {

/// The interval, moved by up to a third either way (RFC 2974, 3.1), by as much as `draw` says: every offset in the
/// range is as likely, so the intervals average to what they are moved from. Never 0 for a positive interval.
uint64_t Randomize(uint64_t interval, uint64_t draw)
{
    uint64_t const third = interval / 3;
    return interval - third + draw % (2 * third + 1);
}

uint64_t Draw()
{
    return static_cast<uint64_t>(std::rand());
}

} // namespace

SessionAnnouncer::SessionAnnouncer() : m_Scheduler(SharedScheduler::Instance()), m_Draw(Draw()) {}

SessionAnnouncer::~SessionAnnouncer()
{
    Stop();
}

void SessionAnnouncer::SetSap(uint64_t id, Sap const& sap)
{
    std::lock_guard const lock(m_Mutex);
    m_Announcements.insert_or_assign(id, sap);
}

void SessionAnnouncer::RemoveSap(uint64_t id)
{
    std::lock_guard const lock(m_Mutex);
    m_Announcements.erase(id);
}

void SessionAnnouncer::SetMinimumIntervalTime(uint64_t milliseconds)
{
    std::lock_guard const lock(m_Mutex);
    m_MinimumInterval = milliseconds;
}

void SessionAnnouncer::SetBandwidthLimit(uint64_t bitsPerMillisecond)
{
    std::lock_guard const lock(m_Mutex);
    m_BandwidthLimit = bitsPerMillisecond;
}

void SessionAnnouncer::Start()
{
    std::lock_guard const lock(m_Mutex);
    if (std::exchange(m_Running, true))
        return;
    m_FirstPass = true;
    SchedulePass(0);
}

void SessionAnnouncer::Stop()
{
    std::unique_lock lock(m_Mutex);
    m_Running = false;
    auto const pass = m_PendingPass;
    lock.unlock();
    m_Scheduler.CancelEventAndWait(pass);
}

// Every pass works the next slot out again from the last, for the sessions and settings of the moment, which is the
// reconsideration of RFC 2974, 3.1. The random offset is drawn once for each slot: one drawn at every wake-up would
// bring the slot forward whenever the new draw came out earlier, and announce more often than the interval.
void SessionAnnouncer::AnnounceSession()
{
    std::lock_guard const lock(m_Mutex);
    if (!m_Running)
        return;
    bool const firstPass = std::exchange(m_FirstPass, false);
    uint64_t const wakeUp = std::exchange(m_WakeUp, 0);
    uint64_t const now = Qen::Time::GetUptime();
    if (m_LastSlot == 0)
        m_LastSlot = now;

    // The turn goes to the next identifier up, so sessions that come and go take no turn from the others.
    auto turn = m_Announcements.upper_bound(m_LastAnnounced);
    if (turn == m_Announcements.end())
        turn = m_Announcements.begin();
    ByteSlice packet;
    if (turn != m_Announcements.end())
        packet = turn->second.GetData();

    uint64_t const slot = m_LastSlot + Randomize(GetInterval(packet.size()), m_Draw);
    if (slot > now) {
        m_WakeUp = slot;
        SchedulePass(slot - now);
        return;
    }

    if (turn != m_Announcements.end()) {
        Publish(packet);
        m_LastAnnounced = turn->first;
    }
    // Slots are chained so that a late scheduler does not lower the rate, but time spent stopped is not made up for,
    // nor is a slot that a shorter interval moved to before the wake-up that found it: the next one follows that
    // wake-up, and does not come at once.
    m_LastSlot = firstPass ? now : std::max(slot, wakeUp);
    m_Draw = Draw();
    SchedulePass(0);
}

void SessionAnnouncer::SchedulePass(uint64_t delay)
{
    m_PendingPass =
        m_Scheduler.ScheduleEvent({this, &SessionAnnouncer::AnnounceSession}, static_cast<unsigned>(delay), false);
}

uint64_t SessionAnnouncer::GetInterval(size_t packetSize) const
{
    uint64_t const forBandwidth =
        m_BandwidthLimit == 0 ? 0 : m_Announcements.size() * packetSize * 8 / m_BandwidthLimit;
    return std::clamp<uint64_t>(std::max(forBandwidth, m_MinimumInterval), 1, INT32_MAX);
}

} // namespace Vyr
