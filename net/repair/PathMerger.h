#pragma once

#include "net/repair/PathSilence.h"
#include <vyr/net/packet/RtpPacket.h>

#include <array>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace Vyr {

/// The merge of the seamless switcher: one window over both paths, keyed by the extended sequence number of the stream
/// being merged, from which each number leaves once. Paths count from 0, and each brings its packets in its own order.
///
/// - A number leaves as soon as it is the next one, from whichever path brought it first; a later copy, or any number
///   behind the next, is dropped.
/// - A gap waits as long as a path that is alive, and carries the merged stream or has yet to be heard from, has not
///   passed it. A path is alive until the other's packets, by the receivers' arrival times, have run on for a second
///   since their first after its last, or after the stream began; without them, the gap waits until the other path has
///   brought a queue's length since, or the window holds as many beyond the gap. The window holds ROOM numbers ahead of
///   the next one: a packet beyond that gives up the gaps before it, and is dropped only when the numbers before it are
///   all waiting to be taken.
/// - A path's packet that does not follow its own numbering (another SSRC, or a number far from its newest) is on
///   probation, as RFC 3550 appendix A.1 puts a new numbering, until PROBATION packets in sequence confirm it. So is
///   one at a number the stream has had whose RTP timestamp or payload differs from what came there, until PROBATION
///   one by one confirm it (a packet that repeats what the stream has at its number confirms nothing, and PROBATION of
///   them show the first for a damaged copy): a copy repeats both, and a sender that restarted stepping back a little
///   does not. Should the path then bring, beyond where it left, a packet that repeats what the stream has at its
///   number, it took a damaged copy for a restart, and rejoins. A path that takes up a new stream so leaves the merged
///   one, and holds its packets; the merged stream goes over to the new one only once no path that is alive still
///   carries it. Of what the path held, what repeats the payload of a packet that the other path brought of the old
///   stream after this one left it is the same content renumbered: it and what follows it up to the old stream's newest
///   number are discarded, and nothing else is.
class PathMerger {
public:
    struct Limits_t {
        size_t syncThreshold; ///< Two paths whose newest numbers lie no further apart are in sync.
        size_t queueLimit; ///< Without arrival times: how long the other path's packets may run before one is silent.
    };

    /// Numbers ahead of the next that the window holds: as many as a receiver queues for its subscribers.
    static constexpr size_t ROOM = 8192;
    /// Packets in sequence that confirm a new numbering on a path.
    static constexpr size_t PROBATION = 4;

    explicit PathMerger(Limits_t limits);

    void Put(size_t path, RtpPacketPtr packet) { Put(path, std::span(&packet, 1)); }
    /// What a path hands over at once, as its receive queue or FEC ring drains: to the other path it is one arrival.
    void Put(size_t path, std::span<RtpPacketPtr const> run);
    bool IsPacketDue() const;
    /// Only when a packet is due.
    RtpPacketPtr Take();
    /// Returns, in order, all that is held of the merged stream, and then what a path that left it held of a new one,
    /// less what the other path brought of the old meanwhile; and starts afresh.
    std::deque<RtpPacketPtr> Drain();

    size_t GetActivePath() const { return m_Active; }
    bool IsAligned() const { return m_Aligned; }
    /// What the path's packets take up, in the window and held.
    size_t GetDepth(size_t path) const { return m_InWindow[path] + m_Paths[path].held.size(); }
    /// Packets dropped for want of room since the start.
    uint64_t GetOverflows() const { return m_Overflows; }

private:
    struct Slot_t {
        RtpPacketPtr packet;
        size_t path = 0;
    };

    /// What came at a number, kept after it left, by which a copy is told from a new packet and a renumbered one
    /// from the old.
    struct Record_t {
        int64_t number = -1;
        uint64_t digest = 0; ///< Of the payload.
        uint32_t timestamp = 0;
    };

    /// The numbering that a path's packets follow.
    struct Numbering_t {
        uint32_t ssrc = 0;
        uint16_t newest = 0;

        /// Whether a packet continues it: within a misordering either way. One further ahead, after a loss longer than
        /// that or with a damaged number, is on probation.
        bool IsContinuedBy(RtpPacket const& packet) const;
    };

    struct Path_t {
        std::optional<Numbering_t> numbering;
        bool merged = false;                 ///< Its numbering is the merged stream's.
        std::optional<int64_t> newestMerged; ///< Its newest number of the merged stream, extended.
        std::optional<int64_t> leftAt;       ///< Its newest of the merged stream when it took up another.
        bool leftBack = false;               ///< For one of the same SSRC a few numbers back.
        std::deque<RtpPacketPtr> held;       ///< Of its own numbering, while that is not merged.
        std::vector<RtpPacketPtr> probation;
        bool steppedBack = false; ///< What is on probation began behind its newest, unlike what came there.
        size_t steppedCopies = 0; ///< Of what follows that first, those that repeat what the stream has.
        PathSilence silenceTime;  ///< By the arrival times that the packets carry.
        size_t silence = 0;       ///< The other path's arrivals since its last.
        bool heard = false;
    };

    void Hear(size_t path, std::span<RtpPacketPtr const> run);
    void Accept(size_t path, RtpPacketPtr packet);
    void TakeUp(size_t path);
    void Join(size_t path, RtpPacketPtr packet);
    void Rejoin(size_t path, RtpPacketPtr packet);
    static bool IsHeld(Path_t const& path, uint16_t number, uint64_t digest);
    void Place(size_t path, RtpPacketPtr packet);
    bool IsLive(Path_t const& path) const;
    bool MayStillBring(Path_t const& path) const;
    bool IsGapDue() const;
    bool IsEnded(Path_t const& path) const;
    void GoOverWhenNoneCarries();
    void Rebase(std::span<size_t const> paths);
    bool IsNewAt(int64_t number, RtpPacket const& packet) const;
    bool IsCopyAt(int64_t number, RtpPacket const& packet) const;
    std::optional<int64_t> FindRenumbered(size_t path) const;
    void SkipGap();

    Slot_t& At(int64_t number) { return m_Window[static_cast<size_t>(number) % ROOM]; }
    Slot_t const& At(int64_t number) const { return m_Window[static_cast<size_t>(number) % ROOM]; }

    Limits_t m_Limits;
    std::array<Path_t, 2> m_Paths;
    std::vector<Slot_t> m_Window;
    std::vector<Record_t> m_Records;    ///< By number, as the window.
    std::deque<Slot_t> m_Ready;         ///< What was left of a stream that no path carries any longer.
    std::optional<uint32_t> m_Stream;   ///< The SSRC of the stream being merged.
    std::optional<Numbering_t> m_Ended; ///< The stream merged before the last change, as far as it came.
    int64_t m_Next = 0;                 ///< Valid with m_Stream.
    int64_t m_Newest = 0;               ///< Valid with m_Stream: the newest number placed.
    bool m_Started = false;             ///< A number has left since the stream began.
    std::array<size_t, 2> m_InWindow{};
    size_t m_Active = 0;
    bool m_Aligned = false;
    uint64_t m_LatestArrival = 0;
    uint64_t m_Overflows = 0;
};

} // namespace Vyr
