#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <array>
#include <deque>
#include <mutex>
#include <optional>

namespace Vyr {

/// A bounded queue that hands each access unit out when a clock reaches its PTS. Thread-safe.
///
/// It locks to the clock, for good, at the first unit that lies one to five seconds ahead. Until then it skips units
/// that are that much late, and lets all others through at once. A unit or a clock without a time never waits.
///
/// Time stamps that step back begin a new time line behind the units queued. When the clock steps as well, the units
/// of each earlier line are due when the clock of their own line would have reached them. A clock that steps more
/// than once before the time stamps do moves the queued line further. One reading that lags and is not borne out by
/// the next is jitter, and so is a step back of the clock less than half as long as the stamps' step it would follow.
/// Until the next reading bears a step back out, it moves no unit earlier: the old line's units that fall due at the
/// reading that shows it wait for the next one.
///
/// A clock read at a steady pace that leaps forward, by more than 80 ms and twice the units' spacing, has stepped too,
/// unless the time stamps still lead it as they usually do: within a spacing and a half of the most by which the newest
/// stamp led the clock at the recent readings. How far the stamps lead the clock is what decides, for the size of a
/// leap, measured against the stamps, comes out long when units around it are lost or old. The
/// line of the clock begins at the first unit whose stamp leaps by about as much; among units inserted over a pause of
/// the readings, which tell nothing of the time between them, at the widest leap of two spacings or more, and only
/// once the stamps regained their lead. A pause in the readings, over which the stamps went on, is no step; nor is a
/// leap that the stamps catch up with later without a gap of their own, as a producer's backlog does after the whole
/// process stalled (the units due meanwhile wait for the backlog). The stamps follow the step at a gap about as wide as
/// the least by which they fell short of their lead since, after which they lead the clock as usual, less what a
/// clock MAX_DRIFT_PPM fast gains on them meanwhile; until then every unit waits on the old line. Stamps that have not
/// followed within MAX_SYNC_SECONDS of clock time never will, and the units after that are timed by the clock itself.
///
/// A smaller leap is taken for a late reading, and the units queued then leave early by as much. A reading that runs
/// ahead of the clock lets units out early by as much, and the readings at either end of a step make it look shorter by
/// what the first lagged and the second ran ahead. A step of the clock while the readings pause is measured against the
/// time over which the stamps inserted meanwhile went on, which is never longer than the pause, less what a clock
/// MAX_DRIFT_PPM slow loses on them: a step is taken at the most it can be forward, and the least back, so the old
/// line's units do not leave early for it, but by what those readings jittered. They may leave late by up to the pause,
/// twice what such a clock drifts over it, and two spacings, by which the newest stamps at the readings around it may
/// be old: the stamps run short of it as well when the producer paused, and when a step back of the clock hides in the
/// pause. Only a backlog that the producer inserts in the pause, stamped before it began, makes the stamps run long: a
/// step forward is then taken as shorter by as much.
///
/// Units lost in a pause, or a spacing from either end of it, leave the readings and stamps that a step of the clock
/// and the stamps together over a shorter pause leaves, and a queue that lets no unit of the old line out early has to
/// take them for one: the units before the loss may leave late by the run lost and two spacings. Where a gap of units
/// lost cannot be told from the stamps' step, the units before it wait as for the step, and no longer: once the stamps
/// follow a leap at a gap, the clock stepped by no more than they did there and what the unit after the gap falls short
/// of their usual lead at the next reading, the rest of the leap being a pause of the readings. A backlog after a stall
/// of the whole process that ends in a loss thus holds the units before it late by the run lost and a spacing, not by
/// the stall; units lost just before the stall hold those before them late by the stall.
///
/// Units whose stamps run ahead of the lead that the unit before them and the stamps after them show, by more than an
/// interval between readings and a spacing and a half, and from which the stamps come back to within a second after
/// that unit, are strays or hit by bit errors: they leave untimed, in their place, and the line goes on. A stamp half
/// the 2^33 circle away lies behind the unit before it as well, and begins a line of its own, which the stamps after it
/// take up. This is told only while the clock is on the stamps' line; a stamp that runs ahead by less holds the units
/// after it late by as much. A copy of a unit, or a unit that comes after later ones, steps the stamps back; when the
/// next stamp that goes forward follows the unit before it within a second and a whole number of spacings on, that was
/// no step: the unit leaves in its place, at once if it is due, and the stamps go on on their line. Neither is told
/// while the clock has stepped since, so near a step of the clock such a unit may still cost the units around it.
class VYR_API AuSync {
public:
    /// From this many units on, the oldest no longer waits; beyond it, inserting drops the oldest.
    static constexpr uint64_t MAX_BUFFER_SIZE = 625;
    static constexpr float TICKS_PER_SECOND = 90'000;
    static constexpr uint64_t MAX_SYNC_SECONDS = 5;
    static constexpr uint64_t MIN_SYNC_DELTA = Pcr::BASE_FREQUENCY;
    static constexpr uint64_t MAX_SYNC_DELTA = Pcr::BASE_FREQUENCY * MAX_SYNC_SECONDS;
    /// The most by which the clock and the stamps drift apart, in parts per million.
    static constexpr uint64_t MAX_DRIFT_PPM = 2'000;

    /// Copies the bytes and the time stamps.
    void InsertAccessUnit(AccessUnit const& accessUnit);
    /// False, with an empty result, when no unit is due.
    bool GetAccessUnit(AccessUnit& result, Pcr const& now);
    void Clear();

private:
    struct Queued_t {
        AccessUnit unit;
        uint64_t line;     ///< Counts the steps of the time stamps.
        Pcr readAtInsert;  ///< The clock's last reading when the unit came.
        Pcr shiftAtInsert; ///< The sum of the clock's steps then.
    };

    /// The clock before a step, until later readings tell whether the step was one.
    struct ClockLine_t {
        Pcr now; ///< The last reading on the line.
        Pcr lastInterval;
        Pcr previousInterval;
        uint64_t span = 1;
        uint64_t line = 0;
        Pcr shift;
        Pcr lineShift;
        Pcr stepAt;
    };

    /// A leap forward of the clock that the stamps had not kept up with, until they catch up with it or step.
    struct Leap_t {
        ClockLine_t before;
        uint64_t insertLine = 0;
        std::optional<int64_t> lead; ///< The stamps' usual lead before the leap.
        Pcr size;
        int64_t shortfall = 0; ///< The least by which the stamps fell short of that lead at the readings since.
    };

    /// Undoes the last step back of the stamps when `pts`, the first stamp after it that goes forward, follows the unit
    /// before it within a second: the units since were copies, or came late.
    void ReturnToLine(Pcr const& pts);
    /// Whether `pts` steps back, to within a second after the unit before them, from queued units whose stamps ran
    /// ahead of the lead that both show: strays, or stamps hit by bit errors. Those then lose their time stamps.
    bool UntimeStrays(Pcr const& pts);
    void FollowClock(Pcr const& now);
    void FollowReading(Pcr const& now);
    void TakeReading(Pcr const& now);
    /// The least the clock can have gone on since the last reading: `advance`, or, when they went on further over a
    /// pause of the readings, as long as the stamps made since did, less what a clock MAX_DRIFT_PPM slow loses on them.
    Pcr GetElapsed(Pcr const& advance) const;
    /// Undoes a step back that the reading after it does not bear out, and tells over how many intervals the clock
    /// went on to `now`.
    uint64_t SettleStepBack(Pcr const& now);
    /// Undoes a leap forward once the stamps have caught up with it: the process stalled, and the producer's backlog
    /// came in after the clock was read.
    void SettleLeap(Pcr const& now);
    /// The queued unit after the widest gap among those inserted since the leap that is nearer to its size and a
    /// spacing than to a spacing; the queue's size when there is none.
    size_t FindGapSinceLeap() const;
    /// The index of the queued unit after the gap, between two timed units of the line being inserted, that scores
    /// highest above 0, or the queue's size.
    template <typename Score>
    size_t FindWidestGap(Score const& score) const;
    ClockLine_t GetClockLine(uint64_t span) const;
    void RestoreClockLine(ClockLine_t const& before);
    /// The longer of the last two intervals between readings on one line, which a step between them leaves as they
    /// were: the pace is the consumer's. Invalid unless both are known and under a second.
    Pcr GetPace() const;
    /// `span` counts the intervals from the last reading.
    void FollowStepBack(Pcr const& now, uint64_t span);
    /// Takes a step unless the stamps kept pace with the clock, which was then only read late.
    void FollowStepForward(Pcr const& now, Pcr const& advance);
    /// Moves the clock by `step`, positive backwards, to a line of its own unless it is still ahead of the stamps.
    void TakeClockStep(Pcr const& step, Pcr const& now);
    /// Puts the queued units from `first` on, and those to come, on the clock's line: the stamps stepped there.
    void FollowStampStep(size_t first);
    /// Notes how far the clock can have stepped, at most, when the stamps follow a leap at the gap from `before` to
    /// `after`: as far as their step there, and what `after` falls short of their usual lead at the next reading.
    void BoundLeap(Queued_t const& after, Queued_t const& before);
    /// Takes the clock's step for no longer than that: the rest of the leap was a pause of the readings.
    void ApplyBound(Pcr const& now);
    /// The queued unit at which the stamps leap by about `size`, the widest such leap; the queue's size when none does.
    /// Between units inserted since the reading `pausedAt`, a leap of two spacings or more counts once the stamps
    /// have caught up with their `usual` lead, and none while it is unknown.
    size_t FindStampStep(Pcr const& size, Pcr const& pausedAt, std::optional<int64_t> const& usual) const;
    /// The widest lead of the newest stamp over the clock at the recent readings on one line: how far ahead the
    /// producer stamps what it makes. Unknown until the clock has been read on the stamps' line.
    std::optional<int64_t> GetUsualLead() const;
    /// Whether stamps that lead the clock by `lead` are as far ahead as `usual`, within what their age explains.
    bool HasUsualLead(int64_t lead, std::optional<int64_t> const& usual) const;
    /// Whether a unit stamped `pts`, inserted while the stamps have yet to follow a step of the clock, follows it.
    bool IsStampFollowing(Pcr const& pts) const;
    /// The stamps' usual lead before the leap, less what the clock may have gained on them by `at`.
    int64_t GetLeadSinceLeap(Pcr const& at) const;
    bool IsAwaitingStampStepForward() const;
    /// Lowers the leap's shortfall by the units lost before `pts`, the first unit inserted since the last reading.
    void ReviseShortfall(Pcr const& pts);
    void NoteStampGap(Pcr const& pts);
    /// The shortest of the recent gaps between time stamps: the units' duration, unless every one was lost.
    Pcr GetSpacing() const;
    /// How far the clock has stepped, backwards, since it took up `line`.
    Pcr GetShiftSince(uint64_t line) const;
    /// The PTS on the time line of the clock; invalid when that has passed.
    Pcr GetDueTime(Queued_t const& queued) const;

    std::mutex m_Mutex;
    std::deque<Queued_t> m_AccessUnits;
    bool m_Synced = false;
    Pcr m_NewestPts;
    Pcr m_StampStep; ///< The last step back of the time stamps.
    uint64_t m_InsertLine = 0;
    Pcr m_LastNow;
    Pcr m_LastInterval;       ///< How far the clock went on from one reading to the next on one line.
    Pcr m_PreviousInterval;   ///< The interval before that.
    uint64_t m_ClockLine = 0; ///< Counts the steps of the clock; runs ahead when the clock steps first.
    Pcr m_ClockShift{0};      ///< The sum of the clock's steps, those back counted positive.
    /// The sum at which the clock took up each line from m_FirstLine to m_ClockLine.
    std::deque<Pcr> m_LineShifts{Pcr(0)};
    uint64_t m_FirstLine = 0;
    Pcr m_ClockStepAt;        ///< The reading at which the clock stepped ahead of the stamps.
    ClockLine_t m_BeforeStep; ///< Until the reading after a step back.
    Leap_t m_Leap;
    Leap_t m_LeapBeforeStep; ///< Until the reading after a step back.
    /// What the unit after the stamps' gap tells of the clock's step at the next reading.
    struct Bound_t {
        Pcr pts;
        int64_t base = 0; ///< The most the step can be, plus the unit's lead over that reading.
        uint64_t line = 0;
    } m_Bound;
    /// How far the newest stamp led the clock, in 27 MHz ticks, at the latest readings while both were on one line.
    std::array<std::optional<int64_t>, 32> m_Leads;
    size_t m_NextLead = 0;
    /// What the last step back of the stamps changed, until the next stamp that goes forward tells whether it was one.
    struct StampStepBack_t {
        uint64_t line = 0; ///< The line it began.
        uint64_t clockLine = 0;
        Pcr clockShift;
        Pcr stampStep;
        std::array<std::optional<int64_t>, 32> leads;
        size_t nextLead = 0;
    };
    std::optional<StampStepBack_t> m_StepBack;
    /// As far, but without the gap to the first unit after each reading, and with a gap wider than three spacings
    /// counted as one: the stamps' own steps are no time passed.
    uint64_t m_PacedRun = 0;
    uint64_t m_PacedRunAtReading = 0;
    bool m_HasInsertedSinceReading = false;
    Queued_t m_LastOut{{}, 0, {}, {}}; ///< The unit handed out last, without its bytes.
    std::array<Pcr, 8> m_Gaps;         ///< The latest gaps between consecutive time stamps of one line.
    size_t m_NextGap = 0;
};

} // namespace Vyr
