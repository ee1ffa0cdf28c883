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

    /// `Behind`: the unit came after the next one, and belongs to the time base of a unit next to it in the stream's
    /// order: that of the unit before, when the next one jumped.
    enum class Jump_e { None, Back, Forward, Behind };
    struct Jump_t {
        Jump_e kind = Jump_e::None;
        int64_t leastStep = 0; ///< in 27 MHz ticks: the stream's times stepped at least this far, either way
        uint32_t timeBase = 0; ///< with `Behind`, the time base that the unit belongs to
    };
    /// Notes the unit's decoding time, and tells whether this is video or audio and that lies before the last one's,
    /// or more than a second after it: longer than a decoder holds a unit (ISO/IEC 13818-1, 2.4.2.6), so that the
    /// stream's times have stepped. Video is judged by its DTS alone, as its PTS may go back between frames. A unit
    /// whose time lies between the last two's, further apart than the two before, came after the next one: it does not
    /// jump, and belongs with the one of the two whose distance from it is the nearer to the stream's spacing, as a
    /// step or a loss of the source widens the other gap, or narrows it. One that jumps right after a jump, to no more
    /// than a decoder holds a unit after the last time before it, came after the next one too: it belongs where the
    /// times were, and the line goes on from the jump.
    Jump_t Jumps(AccessUnit const& unit);
    void ForgetDts()
    {
        std::lock_guard const lock(m_TimeMutex);
        m_LastDecodeTime = m_LastButOne = Pcr();
        m_Spacings = {};
        m_BeforeJump = {};
        m_ContentTimeBase = NO_TIME_BASE;
        m_LastButOneTimeBase = m_LastTimeBase.load();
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
    struct Before_t {
        Pcr lastTime; ///< invalid but right after a jump
        uint32_t timeBase = 0;
    };
    std::mutex m_TimeMutex; ///< guards the next ones
    Pcr m_LastDecodeTime;
    Pcr m_LastButOne;
    std::array<uint64_t, 2> m_Spacings{};          ///< between the last three units in order, the later last
    Before_t m_BeforeJump;                         ///< where the times were before the last unit jumped, when it did
    std::atomic<uint32_t> m_LastTimeBase{0};       ///< of the last unit in the stream's order
    std::atomic<uint32_t> m_LastButOneTimeBase{0}; ///< of the one before it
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
