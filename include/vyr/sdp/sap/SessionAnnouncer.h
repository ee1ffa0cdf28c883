#pragma once

#include <qen/Delegate.h>
#include <qen/Schedule.h>
#include <vyr/Export.h>
#include <vyr/sdp/sap/Sap.h>

#include <map>
#include <mutex>

namespace Vyr {

class SharedScheduler;

/// Repeats the announcements of its sessions in rotation, one per time slot (RFC 2974, 3.1). It sends nothing itself:
/// a subscriber writes each packet to the SAP group.
///
/// Slots lie the minimum interval apart, or further where the bandwidth limit asks for it, give or take a random third.
/// Time is counted in milliseconds, so the defaults of 300 and 4000 announce about three times a second; a minimum
/// interval of 300000 and a bandwidth limit of 4 give the timing of RFC 2974.
///
/// Thread-safe. Subscribers run on "VYR-SharedSched" with the announcer's lock held, so they must not call it. They may
/// keep the packet.
class VYR_API SessionAnnouncer : public Qen::CPublisher<void(ByteSlice const&)> {
public:
    SessionAnnouncer();
    ~SessionAnnouncer();

    /// Adds a session, or replaces its packet. Sessions take their turns in ascending order of `id`, each once a round
    /// however many others come and go.
    void SetSap(uint64_t id, Sap const& sap);
    /// The session just falls silent: no deletion is announced.
    void RemoveSap(uint64_t id);

    void SetMinimumIntervalTime(uint64_t milliseconds);
    /// 0 lifts the limit.
    void SetBandwidthLimit(uint64_t bitsPerMillisecond);

    /// The first packet follows after one interval. A restart goes on with the rotation: at once if a slot was missed
    /// meanwhile, but without making up for the others.
    void Start();
    /// No subscriber is running, or will run, when it returns.
    void Stop();

private:
    void AnnounceSession();
    void SchedulePass(uint64_t delay);
    uint64_t GetInterval(size_t packetSize) const;

    SharedScheduler& m_Scheduler;

    std::mutex m_Mutex; ///< guards all below
    std::map<uint64_t, Sap> m_Announcements;
    uint64_t m_LastAnnounced = UINT64_MAX; ///< So that the lowest identifier comes first.
    uint64_t m_LastSlot = 0;               ///< uptime; 0 before the first pass
    uint64_t m_Draw;                       ///< The random part of the next slot.
    uint64_t m_WakeUp = 0;                 ///< uptime; the slot that the pending pass was set for, 0 for at once
    uint64_t m_MinimumInterval = 300;
    uint64_t m_BandwidthLimit = 4000;
    bool m_Running = false;
    bool m_FirstPass = false;
    Qen::CSchedule::CEvent m_PendingPass;
};

} // namespace Vyr
