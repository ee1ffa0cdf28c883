#pragma once

#include <qen/Thread.h>
#include <vyr/Export.h>

#include <cstdint>

namespace Vyr {

/// Holds a sending thread to a bitrate: packets go in bursts, and the thread sleeps between them.
///
/// Bursts are scheduled from the start of an epoch, so rounding does not add up and a late caller catches up. Bitrate
/// 0 is not paced. Not thread-safe.
class VYR_API TsRateController {
public:
    /// The default, in microseconds.
    static constexpr uint64_t BURST_PERIOD = 100'000;

    /// Sleeps until a Qen::Time::GetTicks1M value; false when it was interrupted.
    using Sleeper = Qen::CFunctor<bool(uint64_t)>;

    explicit TsRateController(uint64_t bitrate) : m_Bitrate(bitrate) {}

    /// The next packet starts a new epoch.
    void SetBitrate(uint64_t bitrate);
    /// Ends the current burst. A higher bitrate starts a new epoch at once, any other after one more burst.
    void UpdateBitrate(uint64_t bitrate);
    /// The next burst starts a new epoch.
    void Reset();
    void SetBurstPeriod(uint64_t microseconds);

    /// Call before each packet: returns when it may go. False, with nothing counted, when the sleep was interrupted.
    bool PacePacket() { return TakeFromBurst() || AwaitBurst(&Qen::CThread::SleepUntil); }
    /// The same for a thread that has a way of its own to be woken.
    bool PacePacket(Sleeper const& sleepUntil) { return TakeFromBurst() || AwaitBurst(sleepUntil); }

    /// Counts packets that left without being paced.
    void ChargePackets(uint64_t count) { m_SentInBurst += count; }
    /// By how many packets the sender is behind its schedule at a Qen::Time::GetTicks1M value.
    uint64_t GetOverduePackets(uint64_t now) const;

private:
    bool TakeFromBurst()
    {
        if (m_SentInBurst >= m_Allowance)
            return false;
        ++m_SentInBurst;
        return true;
    }

    bool AwaitBurst(Sleeper const& sleepUntil);
    void BeginEpoch();
    bool AwaitBurstEnd(Sleeper const& sleepUntil);

    uint64_t m_Bitrate;
    uint64_t m_StartTime = 0; ///< 0 outside an epoch
    uint64_t m_BurstEnd = 0;
    uint64_t m_Allowance = 0;
    uint64_t m_SentInBurst = 0;
    uint64_t m_SentTotal = 0; ///< before the current burst
    uint64_t m_BurstPeriod = BURST_PERIOD;
    uint64_t m_NextWarning = 0;
    uint32_t m_LateBursts = 0;
    bool m_ResetPending = false;
};

} // namespace Vyr
