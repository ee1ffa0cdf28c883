#pragma once

#include <qen/Condition.h>
#include <qen/Delegate.h>
#include <qen/Mutex.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/foundation/sched/SpscBoundedQueue.h>
#include <vyr/foundation/stats/HistoryCalculator.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>
#include <vyr/tsproc/timing/TsBitrateCalculator.h>
#include <vyr/tsproc/timing/TsRateController.h>

namespace Vyr {

/// Removes network jitter: queues a delay's worth of packets and sends them on at the bitrate that their PCRs tell,
/// steering that rate so that the queue keeps its fill. Packets are dropped until two PCRs have been seen.
///
/// Any thread may call, except the subscribers. These run on "VYR-TsSmooth" and get a copy of each packet, stamped
/// with the time of its sending, which they may keep.
class VYR_API TsSmoother : public Qen::CPublisher<void(TsPacket const&)> {
public:
    static constexpr uint64_t MS_PER_SECOND = 1000;
    static constexpr uint64_t BITS_PER_PACKET = 1504;
    /// Smaller changes of the input bitrate are ignored.
    static constexpr uint64_t MIN_BITRATE_CHANGE_BITS = 2000;
    /// How far the fill may stray from its target before the rate is steered.
    static constexpr uint64_t ACCEPTABLE_DELAY_MS = 20;
    /// In packets; a longer delay enlarges the buffer.
    static constexpr uint64_t PACKET_BUFFER_SIZE = 80000;
    /// A fill within so many packets of the buffer size is in danger of overflowing.
    static constexpr uint64_t MAX_BUFFER_THRESHOLD = 500;

    /// The unit of the delay: milliseconds or packets.
    enum BufferType_e : uint32_t { BUFFER_TYPE_TIME, BUFFER_TYPE_PACKETS };

    TsSmoother();
    ~TsSmoother();

    /// Either sets a new target for the fill from the next packet on. What is queued is kept, and the rate is steered
    /// towards the target. Until a delay is set, 100 packets are held.
    void SetBufferType(BufferType_e type);
    void SetDelay(uint64_t delay);

    void Start();
    /// Waits for a subscriber that is running, and drops what is queued.
    void Stop();
    /// A full reset drops what is queued and measures the bitrate anew; another sets the target again.
    void ResetTsSmoother(bool full);
    void ResetInputBitrateCalculation();

    /// When the queue is full, this drops the packet.
    void PutPacket(ArrivalTsPacket const& packet);

private:
    void MeasureBitrate(TsPacket const& packet);
    bool ConfirmsNewBitrate(uint64_t bitrate);
    void WatchPcrPid(TsPacket const& packet);
    void RequestFullReset();
    void UpdateDelay();
    void GrowQueue(uint64_t size);
    bool Enqueue(ArrivalTsPacket const& packet);
    void WakeSender();

    enum class SenderState_e {
        Stopped,
        /// Waiting for the queue to hold the target fill.
        Buffering,
        Sending,
    };

    SenderState_e PauseSender();
    bool SetSenderState(SenderState_e state);
    bool SendPackets();
    bool AwaitTargetFill();
    bool SleepUntil(uint64_t deadline);
    void WatchFill(uint64_t fill);
    void Steer();
    void Drain();

    std::atomic<BufferType_e> m_BufferType = BUFFER_TYPE_TIME;
    std::atomic<uint64_t> m_Delay = 0;
    std::atomic<bool> m_ResetRequested = false;
    std::atomic<bool> m_FullResetRequested = false;
    std::atomic<uint64_t> m_InputBitrate = 0;  ///< 0 until measured.
    std::atomic<uint64_t> m_PacingBitrate = 0; ///< Likewise.

    /// Guards the input's side, which follows. The sender never takes it.
    Qen::CMutex m_Mutex{"TsSmoother"};
    bool m_Started = false;
    TsBitrateCalculator m_BitrateCalculator;
    uint64_t m_Confirmations = 0;
    uint16_t m_PcrPid = 0;
    uint64_t m_LastPcrTime = 0;

    std::atomic<uint64_t> m_TargetFill = 100;
    LogLimiter m_OverflowLog;

    // Changed only while the sender is stopped.
    uint64_t m_BufferSize = PACKET_BUFFER_SIZE;
    std::unique_ptr<SpscBoundedQueue<ArrivalTsPacket>> m_Queue;
    /// Buffers that no subscriber kept, on their way back to the input.
    SpscBoundedQueue<ByteSlice> m_SpareBuffers;

    // The sender's side.
    TsRateController m_Pacer{0};
    HistoryCalculator m_FillHistory;
    uint64_t m_DangerCount = 0;
    std::atomic<SenderState_e> m_SenderState = SenderState_e::Stopped;
    LogLimiter m_DangerLog;
    std::mutex m_WakeMutex;
    Qen::CCondition m_Wake;
    Qen::CThread m_Thread;
};

} // namespace Vyr
