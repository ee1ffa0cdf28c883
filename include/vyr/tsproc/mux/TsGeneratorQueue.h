#pragma once

#include <qen/Delegate.h>
#include <qen/MessageQueue.h>
#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>
#include <vyr/ts/packet/PesPacket.h>
#include <vyr/ts/packet/TsPacket.h>

#include <atomic>

namespace Vyr {

/// The multiplexer's input for one PID: cuts access units into packets, and releases those no faster than a limit.
///
/// Any thread may add; a packet that finds the queue full is logged and lost. One thread polls, and subscribers run on
/// it. Reset and SetBps must not overlap a poll.
class VYR_API TsGeneratorQueue : public Qen::CPublisher<void(TsPacket const&)> {
public:
    static constexpr size_t CAPACITY = 30'000;

    struct AuData_t {
        /// Anything but Audio and Video is sent as private_stream_1.
        PesPacket::StreamId_e m_StreamId = PesPacket::StreamId_e::ReservedData;
        AccessUnit m_Au;
    };

    explicit TsGeneratorQueue(unsigned pid) : m_Pid(pid) {}

    /// Shares the packet's bytes.
    void AddTsPacket(TsPacket const& packet);
    /// Copies the unit into one PES packet. Continuity counters are the sender's to write.
    void AddPacket(AuData_t const& unit);

    /// Releases at most one packet, and none in the first 25 ms. `now` is in microseconds.
    void CheckForPacket(uint64_t now)
    {
        if (m_Queued.load(std::memory_order_relaxed) > 0)
            ReleasePacket(now);
    }
    /// Drops what is queued and restarts pacing.
    void Reset() { Restart(0); }
    /// Resets, and limits the average payload rate since the start; 0 is no limit.
    void SetBps(uint64_t bitrate) { SetBps(bitrate, 0); }

    static void CreateTsHeader(TsPacket& packet, uint16_t pid) { packet.InitHeader(pid, false); }
    static ByteSlice CreatePesHeader(unsigned pid, AccessUnit const& unit, PesPacket::StreamId_e streamId);

protected:
    size_t GetQueuedCount() const { return size_t(m_Queued.load()); }
    /// Drops what is queued but the first `kept` packets, and restarts pacing.
    void Restart(size_t kept);
    void SetBps(uint64_t bitrate, size_t kept)
    {
        Restart(kept);
        m_BitrateLimit = bitrate;
    }

private:
    bool Put(TsPacket packet);
    std::optional<TsPacket> Take();
    void ReleasePacket(uint64_t now);

    unsigned const m_Pid;
    Qen::CMessageQueue<TsPacket> m_Packets{CAPACITY};
    std::atomic<int> m_Queued{0}; ///< follows the queue's count, so that polling an empty one takes no lock
    uint64_t m_StartTime = 0;     ///< 0 until a poll finds a packet
    uint64_t m_SentBits = 0;
    uint64_t m_BitrateLimit = 0;
};

} // namespace Vyr
