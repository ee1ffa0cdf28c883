#pragma once

#include <vyr/net/packet/RtpPacket.h>

#include <array>
#include <deque>
#include <optional>
#include <span>

namespace Vyr {

/// The two queues of the seamless switcher, and the rules by which packets leave them. Paths count from 0.
///
/// Nothing leaves until one queue is deeper than the sync threshold. The depths at that moment mirror the delay between
/// the paths, and each queue keeps its own from then on. No packet is taken at or behind the last one taken, unless
/// every live path has stepped back to a run of numbers that follow one another, or has gone over to another SSRC:
/// the sender has restarted. A path that has restarted holds its new packets until the other path has restarted too
/// or fallen silent, and the merger then goes on with the new numbering at once; a path taken for gone then, that still
/// brings the old stream, rejoins once it brings the new one.
///
/// Where packets carry their arrival times (ArrivalRtpPacket), a path's silence is judged by those: a receiving thread
/// that stands still, and then hands over its backlog at once, has not gone.
class PathMerger {
public:
    struct Limits_t {
        size_t syncThreshold; ///< Numbers that lie further apart belong to different streams.
        size_t queueLimit;
    };

    explicit PathMerger(Limits_t limits) : m_Limits(limits) {}

    void Put(size_t path, RtpPacketPtr packet);
    /// What a path hands over at once, as its receive queue or FEC ring drains. The queue takes all of it, and it comes
    /// at one moment: to the other path it is one arrival, not a silence as long as itself.
    void Put(size_t path, std::span<RtpPacketPtr const> run);
    bool IsPacketDue() const;
    /// Only when a packet is due. Null when the packet chosen was at or behind the last one taken, and so dropped.
    RtpPacketPtr Take();
    /// Empties both queues and returns, in order, what they held next in turn. They have to fill anew.
    std::deque<RtpPacketPtr> Drain();

    size_t GetActivePath() const { return m_Active; }
    bool IsAligned() const { return m_Aligned; }
    size_t GetDepth(size_t path) const { return m_Paths[path].queue.size(); }

private:
    struct Path_t {
        std::deque<RtpPacketPtr> queue;
        size_t wakeThreshold = 0; ///< A packet is due when the queue is deeper.
        /// The too-old packets since the last good one, which may turn out to be a restarted sender's first.
        std::deque<RtpPacketPtr> tooOld;
        std::optional<uint16_t> newest;
        size_t silence = SIZE_MAX;       ///< The other path's arrivals since this one's last.
        std::optional<uint64_t> heardAt; ///< The latest arrival time that its packets carried, in 27 MHz ticks.
        bool newSource = false;          ///< Its packets carry another SSRC than the stream being merged.
        size_t sinceNewSource = 0;       ///< The other path's packets since then.
        bool wasGone = false;            ///< At the last restart, and has not brought the stream since.

        /// Of the queue, so many packets came in a run at once, beyond what counts towards its limit.
        size_t runRoom = 0;

        uint16_t GetFront() const { return queue.front()->GetSequenceNumber(); }
        void PopFront()
        {
            queue.pop_front();
            runRoom -= runRoom > 0;
        }
    };

    /// A packet or a run came: the path is heard from, and the other one has been silent for one arrival more.
    void Hear(size_t path, std::span<RtpPacketPtr const> arrivals);
    /// Beyond the queue limit, the queue takes `extraRoom` packets more.
    void Place(size_t path, RtpPacketPtr packet, size_t extraRoom);
    bool MayBeRestart(Path_t const& path, uint16_t number) const;
    bool IsStale(uint16_t number) const;
    bool FollowsRun(Path_t const& path, uint16_t number) const;
    /// Whether this path has been heard from lately.
    bool IsLive(Path_t const& path) const;
    size_t GetHoldLimit(Path_t const& path) const;
    bool WasHeardDuring(Path_t const& path, std::deque<RtpPacketPtr> const& run) const;
    void SetAside(Path_t& path, RtpPacketPtr packet);
    void RestartWhenEmpty();
    void FillWhenDeepEnough();

    size_t GetLead(Path_t const& path) const;
    bool AwaitsLaggingPath() const;
    bool AwaitsGapToClose() const;
    bool HasPassed(Path_t const& path, uint16_t number) const;
    size_t FindInitialPath();
    std::optional<size_t> FindNextSyncPath() const;
    void Settle(Path_t& other, uint16_t taken);
    void AdaptThreshold(Path_t const& active, Path_t& other) const;
    void DropPassed(Path_t& path) const;

    Limits_t m_Limits;
    std::array<Path_t, 2> m_Paths;
    std::optional<uint16_t> m_Expected;
    size_t m_Active = 0;
    bool m_Aligned = false;
    bool m_Filled = false;
    uint64_t m_LatestArrival = 0;     ///< The latest arrival time that either path's packets carried.
    bool m_Restarting = false;        ///< The queues are running out the old stream while the new one is set aside.
    std::optional<uint32_t> m_Source; ///< The SSRC of the stream being merged, once a packet came.
    std::optional<uint32_t> m_PreviousSource; ///< The SSRC of the stream merged before the last restart.
};

} // namespace Vyr
