#pragma once

#include <vyr/tsproc/mux/TsGeneratorQueue.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace Vyr {

/// One PID of the multiplexer. Producers add whole units; the sender polls it and learns, of each packet that it
/// releases, which unit the packet belongs to. A passed packet is a unit of its own.
///
/// Producers may be several threads; the sender is one. Reset and SetBps must not overlap a poll.
class MuxInput : public TsGeneratorQueue {
public:
    using Kind = TsTransportGenerator::StreamKind_e;

    struct Unit_t {
        uint32_t packets = 0;
        Pcr decodeTime; ///< DTS, or else PTS; invalid for a passed packet
        uint32_t timeBase = 0;
        uint64_t putAt = 0;    ///< microseconds of the local clock
        bool isBehind = false; ///< it came after the next one of its stream
    };

    /// What the sender knows of the unit whose packets are being released.
    struct Head_t {
        Unit_t unit;
        uint32_t released = 0;
        bool isDropped = false; ///< its packets are taken out and not sent
    };

    MuxInput(unsigned pid, Kind kind) : TsGeneratorQueue(pid), m_Pid(pid), m_Kind(kind) {}

    unsigned GetPid() const { return m_Pid; }
    Kind GetKind() const { return m_Kind; }

    /// `Behind`: the unit came after later ones, and belongs to the time base of a unit next to it in the stream's
    /// order: that of the last unit before, when a later one jumped.
    enum class Jump_e { None, Back, Forward, Behind };
    struct Jump_t {
        Jump_e kind = Jump_e::None;
        int64_t leastStep = 0; ///< in 27 MHz ticks: the stream's times stepped at least this far, either way
        uint32_t timeBase = 0; ///< with `Behind`, the time base that the unit belongs to
    };
    /// Notes the unit's decoding time, and tells whether this is video or audio and that lies before the last one's,
    /// or more than a second after it: longer than a decoder holds a unit (ISO/IEC 13818-1, 2.4.2.6), so that the
    /// stream's times have stepped. Video is judged by its DTS alone, as its PTS may go back between frames. A unit
    /// whose time falls into a gap among the last KEPT times, wider than their spacing, came after later ones: it does
    /// not jump, and belongs with the one of the two times around it whose distance from it is the nearer to the
    /// stream's spacing, as a step or a loss of the source widens the other gap, or narrows it. One that jumps right
    /// after a jump, to no more than a decoder holds a unit after the last time before it, or later to among the times
    /// before the jump, came after later ones too: it belongs where the times were, and the line goes on from the jump.
    Jump_t Jumps(AccessUnit const& unit);
    /// Whether the unit is video or audio with the decoding time and the bytes of one of the stream's last HEARD units:
    /// a copy, which changes nothing. The unit is noted otherwise.
    bool IsCopy(AccessUnit const& unit);
    void ForgetDts()
    {
        std::lock_guard const lock(m_TimeMutex);
        m_Recent.Clear();
        m_Formers = {};
        m_HeardCount = 0;
        m_ContentTimeBase = NO_TIME_BASE;
    }

    /// Queues the unit whole, or not at all when the queue lacks the room: false then. `isBehind` as Jumps told.
    bool AddUnit(AccessUnit const& unit, uint32_t timeBase, bool isBehind = false);
    /// The time base that the stream's own times last began: at its first unit, or where they last jumped.
    std::optional<uint32_t> GetContentTimeBase() const
    {
        uint32_t const timeBase = m_ContentTimeBase;
        return timeBase == NO_TIME_BASE ? std::nullopt : std::optional(timeBase);
    }
    void SetContentTimeBase(uint32_t timeBase) { m_ContentTimeBase = timeBase; }
    /// Queues a copy without a PCR, unless the packet repeats one of the last 15 passed with payload byte for byte, its
    /// PCR aside: a packet sent twice (ISO/IEC 13818-1, 2.4.3.3), at once or a little later, would otherwise leave as
    /// two, under counters of the sender's. Within 15 packets a counter that runs on never comes back to the same
    /// value; one without payload does not run on, and such a packet leaves as often as it comes.
    void AddCopy(TsPacket const& packet, uint32_t timeBase);

    /// Drops what is queued, but the rest of a unit partly released, which is never cut.
    void Reset();
    /// As Reset, and limits the rate.
    void SetBps(uint64_t bitrate);

    // The sender's.
    /// The unit that the next packet released belongs to, or null when nothing is queued.
    Head_t* GetHead() { return m_Head ? &*m_Head : TakeHead(); }
    /// Whether a packet waits to be released; what it says is queued behind it is visible to GetHead.
    bool HasPacket() const { return GetQueuedCount() != 0; }
    /// Call after each packet released, once its head has been read.
    void Advance();

    /// The sender's: the stream time, in microseconds, at which the last unit began to leave.
    std::optional<uint64_t> lastStartAt;

private:
    Head_t* TakeHead();
    /// Whether the packet is a copy of one passed shortly before; otherwise it is kept for the next ones.
    bool IsPassedAgain(TsPacket const& packet);
    TsPacket AllocatePacket();
    /// Forgets every unit but the one partly released; returns the packets of it still queued.
    size_t ForgetUnits();

    unsigned const m_Pid;
    Kind const m_Kind;
    /// The stream's last times, in order, with the time base of each unit.
    class Recent_t {
    public:
        struct Entry_t {
            Pcr time;
            uint32_t timeBase = 0;
            bool isPending = false; ///< its unit has yet to be given a time base
        };
        /// Enough for a unit that comes after 20 later ones, and the ones around it.
        static constexpr size_t KEPT = 32;

        bool empty() const { return m_Count == 0; }
        void Clear()
        {
            m_Count = 0;
            m_IsWhole = true;
        }
        /// The first time is the first of the line, where the stream began or last jumped.
        bool IsWhole() const { return m_IsWhole; }
        Entry_t const& GetFirst() const { return m_Times[0]; }
        Entry_t const& GetLast() const { return m_Times[m_Count - 1]; }
        /// In its place; without a time base, it is pending until NoteTimeBase.
        void Insert(Pcr const& time, std::optional<uint32_t> timeBase = std::nullopt);
        /// The time base of the unit that a time belongs with, when it falls into a gap that a unit left.
        std::optional<uint32_t> FindHole(Pcr const& time) const;
        /// The least distance between two of the times, but for the `skipped`th gap; 0 when there is none.
        uint64_t GetSpacing(size_t skipped = 0) const;
        void NoteTimeBase(Pcr const& time, uint32_t timeBase);

    private:
        std::array<Entry_t, KEPT> m_Times{};
        size_t m_Count = 0;
        bool m_IsWhole = true;
    };
    /// Where the times were before a jump.
    struct Former_t {
        Pcr firstTime, lastTime; ///< of the recent times
        uint64_t spacing = 0;
        uint32_t timeBase = 0; ///< of the last one
        uint64_t endedAt = 0;  ///< the count of units when the next one jumped
        bool isWhole = false;  ///< the first time began the line
    };
    /// As many as may end while a unit comes after as many later ones as are kept.
    static constexpr size_t FORMERS = 4;
    std::mutex m_TimeMutex;                    ///< guards the next ones
    Recent_t m_Recent;                         ///< since the last jump
    std::array<Former_t, FORMERS> m_Formers{}; ///< the latest first
    uint64_t m_UnitCount = 0;
    struct Heard_t {
        Pcr time;
        uint64_t digest = 0; ///< of the bytes
    };
    /// A copy may come after as many later ones as an out-of-order unit, and more out of order amid them.
    static constexpr size_t HEARD = 2 * Recent_t::KEPT;
    std::array<Heard_t, HEARD> m_Heard{}; ///< the last units, in the order they came
    size_t m_HeardCount = 0, m_NextHeard = 0;
    static constexpr uint32_t NO_TIME_BASE = UINT32_MAX;
    std::atomic<uint32_t> m_ContentTimeBase{NO_TIME_BASE};
    std::mutex m_AddMutex; ///< keeps the packets of one unit together
    ByteSlice m_Spare;     ///< what is left of the buffer that copies are cut from
    static constexpr size_t COPY_WINDOW = 15;
    std::array<std::array<uint8_t, TsPacket::SIZE>, COPY_WINDOW> m_LastPassed{}; ///< with m_AddMutex, the last passed
    size_t m_PassedCount = 0; ///< how many of m_LastPassed hold a packet with payload
    size_t m_NextPassed = 0;  ///< where the next one passed is kept
    std::mutex m_UnitMutex;   ///< guards the next one
    std::deque<Unit_t> m_Units;
    std::atomic<bool> m_HasUnits{false}; ///< what m_Units.empty() last said, to be read without the lock
    std::optional<Head_t> m_Head;
};

} // namespace Vyr
