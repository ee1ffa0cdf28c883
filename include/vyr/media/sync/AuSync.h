#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <deque>
#include <mutex>

namespace Vyr {

/// A bounded queue that hands each access unit out when a clock reaches its PTS. Thread-safe.
///
/// It locks to the clock, for good, at the first unit that lies one to five seconds ahead. Until then it skips units
/// that are that much late, and lets all others through at once. A unit or a clock without a time never waits.
///
/// Time stamps that step back begin a new time line behind the units queued. When the clock steps back as well, the
/// units of the old line are due when it would have reached them, and those of older lines at once. A clock that steps
/// back more than once before the time stamps do moves the queued line further ahead; one reading that lags and is not
/// borne out by the next is jitter.
class VYR_API AuSync {
public:
    /// From this many units on, the oldest no longer waits; beyond it, inserting drops the oldest.
    static constexpr uint64_t MAX_BUFFER_SIZE = 625;
    static constexpr float TICKS_PER_SECOND = 90'000;
    static constexpr uint64_t MAX_SYNC_SECONDS = 5;
    static constexpr uint64_t MIN_SYNC_DELTA = Pcr::BASE_FREQUENCY;
    static constexpr uint64_t MAX_SYNC_DELTA = Pcr::BASE_FREQUENCY * MAX_SYNC_SECONDS;

    /// Copies the bytes and the time stamps.
    void InsertAccessUnit(AccessUnit const& accessUnit);
    /// False, with an empty result, when no unit is due.
    bool GetAccessUnit(AccessUnit& result, Pcr const& now);
    void Clear();

private:
    struct Queued_t {
        AccessUnit unit;
        uint64_t line; ///< Counts the steps back of the time stamps.
    };

    struct ClockLine_t {
        Pcr now; ///< The last reading on the line.
        uint64_t line;
        Pcr step;
    };

    void FollowClock(Pcr const& now);
    void FollowStepBack(Pcr const& now);
    /// Undoes a step back that the reading after it does not confirm.
    void TakeBackJitter(Pcr const& now);
    /// The PTS on the time line of the clock; invalid when that has passed.
    Pcr GetDueTime(Queued_t const& queued) const;

    std::mutex m_Mutex;
    std::deque<Queued_t> m_AccessUnits;
    bool m_Synced = false;
    Pcr m_NewestPts;
    uint64_t m_InsertLine = 0;
    Pcr m_LastNow;
    Pcr m_PreviousNow;        ///< The reading before the last.
    uint64_t m_ClockLine = 0; ///< Counts the steps back of the clock; runs ahead when the clock steps first.
    Pcr m_ClockStep;          ///< The last step back of the clock.
    ClockLine_t m_BeforeStep; ///< Until the reading after a step back.
};

} // namespace Vyr
