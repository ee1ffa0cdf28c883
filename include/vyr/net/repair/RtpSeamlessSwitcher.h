#pragma once

#include <qen/Condition.h>
#include <qen/Delegate.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

class PathMerger;

/// Merges the two copies of an RTP stream that come over two paths into one, SMPTE ST 2022-7.
///
/// One window over both paths holds the merged stream by sequence number. A number leaves as soon as it is the next,
/// from whichever path brought it first; a copy, or a number whose turn has passed, is dropped. A gap waits as long as
/// a path that is alive and carries the stream has not passed it; a path is alive until the other's datagrams have run
/// on for SILENCE_TICKS since their first after its last, by the receivers' arrival times, a step of more than 100 ms
/// between two of them counting as 100 ms, so that a pause of both paths counts for neither (without arrival times,
/// the gap waits until the other has brought 20 × SyncWindow + 5 since or the window holds as many beyond it). The
/// window holds 8192 numbers ahead of the next: a packet beyond them gives up the gaps before it, and is dropped and
/// counted only when all before it wait to be taken. A packet that does not follow its path's numbering, by its SSRC
/// or a number more than 100 off, is on probation until four in sequence confirm it, and so is one at a number the
/// stream has had whose RTP timestamp or payload differs from what came there (a copy repeats both), until four one by
/// one confirm it; the path then leaves the merged stream and holds the new one, which is merged once no live path
/// carries the old. A path that left so, and then brings beyond where it left what the stream has at a number, took a
/// damaged copy for a restart and rejoins. What a path holds that repeats the payloads of what the other path brought
/// of the old after it left is the same renumbered, and is dropped.
///
/// Each path may be fed from a thread of its own. Subscribers run on the switcher's thread, or inside Stop, and must
/// not call Start, Stop or Configure; those three are for one thread at a time.
class VYR_API RtpSeamlessSwitcher {
public:
    struct SeamlessRtpConfig_t {
        /// Paths whose newest numbers lie within SyncWindow + SyncWindow / 20 are in sync. A path that joins the
        /// stream up to 20 × SyncWindow + 5 behind it is taken to carry it, and without arrival times a path falls
        /// silent once the other has brought as many since its last.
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
        uint64_t DroppedPackets = 0; ///< For want of room in the window, since the last change of configuration.

        bool operator==(SeamlessRtpStatus_t const&) const = default;
    };

    /// A path whose datagrams carry arrival times is silent once the other's have run on so long since their first
    /// after its last, in 27 MHz ticks: longer than a receiving thread stands still on a loaded host.
    static constexpr uint64_t SILENCE_TICKS = 27'000'000;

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

    /// In the path's sequence order. Packets are dropped while stopped, and when the window has no room.
    void PutRtpPacketPath1(RtpPacketPtr packet) { Put(0, {&packet, 1}); }
    void PutRtpPacketPath2(RtpPacketPtr packet) { Put(1, {&packet, 1}); }
    /// A run that a path releases at once, such as what it held for reordering and repair: to the other path, one
    /// arrival.
    void PutRtpPacketsPath1(std::span<RtpPacketPtr const> run) { Put(0, run); }
    void PutRtpPacketsPath2(std::span<RtpPacketPtr const> run) { Put(1, run); }

    void Start();
    /// Delivers, in order, what is held of the merged stream, and then what a path alone holds of a new one, less as
    /// much as the other path brought of the old stream after that path left it.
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
