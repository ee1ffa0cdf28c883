#pragma once

#include <qen/Condition.h>
#include <qen/Delegate.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

class PathMerger;

/// Merges the two copies of an RTP stream that come over two paths into one, SMPTE ST 2022-7.
///
/// Each path may be fed from a thread of its own. Subscribers run on the switcher's thread, or inside Stop, and must
/// not call Start, Stop or Configure; those three are for one thread at a time.
class VYR_API RtpSeamlessSwitcher {
public:
    struct SeamlessRtpConfig_t {
        /// By how many packets one path may lag the other; the output is delayed by as many. A path queues up to
        /// 20 × SyncWindow + 5 packets, and as many again of a backlog that arrived 20 ms or more before the other
        /// path's latest packet. For a skew of s seconds between the paths at r packets a second, take at least
        /// s × r plus the longest burst in which one path's packets come in a row.
        uint16_t SyncWindow = 10;

        bool operator==(SeamlessRtpConfig_t const&) const = default;
    };

    struct SeamlessRtpPathStatus_t {
        uint16_t QueueDepth = 0;
        bool PacketsSeen = false; ///< Since the previous GetStatus, which alone fills it in.

        bool operator==(SeamlessRtpPathStatus_t const& other) const { return QueueDepth == other.QueueDepth; }
    };

    struct SeamlessRtpStatus_t {
        uint32_t ActivePath = 0; ///< 1 or 2; 0 before the first packet.
        bool PathsInSync = false;
        SeamlessRtpPathStatus_t Path1;
        SeamlessRtpPathStatus_t Path2;

        bool operator==(SeamlessRtpStatus_t const&) const = default;
    };

    using PacketListener = Qen::CFunctor<void(RtpPacketPtr)>;
    using StatusListener = Qen::CFunctor<void(SeamlessRtpStatus_t const&)>;

    RtpSeamlessSwitcher();
    /// Discards what is queued.
    ~RtpSeamlessSwitcher();

    /// An ArrivalRtpPacket is given the time of its delivery, in place.
    void SubscribePacket(PacketListener const& listener) { m_PacketListeners.Subscribe(listener); }
    void UnsubscribePacket(PacketListener const& listener) { m_PacketListeners.Unsubscribe(listener); }
    /// Called after a packet when the status has changed.
    void SubscribeStatus(StatusListener const& listener) { m_StatusListeners.Subscribe(listener); }
    void UnsubscribeStatus(StatusListener const& listener) { m_StatusListeners.Unsubscribe(listener); }

    /// In the path's sequence order. Packets are dropped while stopped, and when the queue is full. The arrival times
    /// of ArrivalRtpPackets tell when a path has fallen silent: once the other path's come a second later than its
    /// last; without them, once the other path has brought a queue's length since.
    void PutRtpPacketPath1(RtpPacketPtr packet) { Put(0, {&packet, 1}); }
    void PutRtpPacketPath2(RtpPacketPtr packet) { Put(1, {&packet, 1}); }
    /// A run that a path releases at once, such as what it held for reordering and repair: the queue takes up to
    /// its length − 1 beyond its limit, so that the run comes whole when there is room for its first packet.
    void PutRtpPacketsPath1(std::span<RtpPacketPtr const> run) { Put(0, run); }
    void PutRtpPacketsPath2(std::span<RtpPacketPtr const> run) { Put(1, run); }

    void Start();
    /// Delivers, in order, what either path has queued that was not yet delivered.
    void Stop();
    /// A changed configuration stops the switcher and then starts it, whether or not it ran.
    void Configure(SeamlessRtpConfig_t const& config);

    SeamlessRtpStatus_t GetStatus();

private:
    void Put(size_t path, std::span<RtpPacketPtr const> run);
    bool ProcessThread();
    void Deliver(RtpPacketPtr packet, SeamlessRtpStatus_t const& status);

    Qen::CDelegate<void(RtpPacketPtr)> m_PacketListeners;
    Qen::CDelegate<void(SeamlessRtpStatus_t const&)> m_StatusListeners;
    SeamlessRtpConfig_t m_Config;
    SeamlessRtpStatus_t m_ReportedStatus;

    std::mutex m_Mutex; ///< Guards the four members below it.
    std::unique_ptr<PathMerger> m_Merger;
    SeamlessRtpStatus_t m_Status;
    std::array<bool, 2> m_PacketsSeen{};
    bool m_Stopped = true;

    Qen::CCondition m_Wake;
    Qen::CThread m_Thread;
};

} // namespace Vyr
