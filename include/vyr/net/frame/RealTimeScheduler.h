#pragma once

#include <qen/Delegate.h>
#include <vyr/net/packet/EthFrame.h>
#include <vyr/ts/packet/TsPacket.h>

#include <atomic>

namespace Vyr {

/// Holds the calling thread until an item is due, by laying the items' own time line over the local clock.
///
/// One thread feeds it; the switches may be set from any. Times are microseconds, results in Qen::Time::GetTicks1M.
/// The time line is laid anew at an item more than 5 s early, more than 100 ms late, or not after the last such item.
class VYR_API RealTimeScheduler {
public:
    /// When the item is, or was, due; 0 at once when disabled. Cancelling the calling Qen::CThread ends the wait.
    uint64_t Schedule(uint64_t itemTime);

    void EnableSchedule(bool enable) { m_IsEnabled = enable; }
    /// While paused, Schedule holds its caller.
    void Pause(bool pause) { m_IsPaused = pause; }
    void MicroSleep(unsigned int microseconds) const;

private:
    void Synchronize(uint64_t itemTime, uint64_t now);

    uint64_t m_ReferenceTime = 0;
    uint64_t m_Offset = 0; ///< Item time minus clock time; 0 until synchronised.
    std::atomic<bool> m_IsEnabled = true;
    std::atomic<bool> m_IsPaused = false;
};

/// Paces frames by their timestamps, and passes them on stamped with their due time plus OUTPUT_OFFSET.
class VYR_API NetRealTimeScheduler : public RealTimeScheduler, public Qen::CPublisher<void(EthFrame const&)> {
public:
    static constexpr uint64_t OUTPUT_OFFSET = 100'000;

    void ScheduleFrame(EthFrame const& frame);
    /// Frames that are not transmitted are paced all the same.
    void TransmitFrames(bool transmit) { m_Transmit = transmit; }

private:
    std::atomic<bool> m_Transmit = true;
};

/// Paces transport packets, and passes them on as ArrivalTsPackets that arrived when they were due.
class VYR_API TsRealTimeScheduler : public RealTimeScheduler, public Qen::CPublisher<void(TsPacket const&)> {
public:
    void SchedulePacket(TsPacket const& packet, uint64_t time);
    /// Packets that are not transmitted are paced all the same.
    void TransmitPackets(bool transmit) { m_Transmit = transmit; }

private:
    std::atomic<bool> m_Transmit = true;
};

} // namespace Vyr
