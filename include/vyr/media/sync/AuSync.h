#pragma once

#include <vyr/es/core/AccessUnit.h>

#include <deque>
#include <mutex>

namespace Vyr {

/// A bounded queue that hands each access unit out when a clock reaches its PTS. Thread-safe.
///
/// It locks to the clock, for good, at the first unit that lies one to five seconds ahead. Until then it skips units
/// that are that much late, and lets all others through at once. A unit or a clock without a time never waits.
class VYR_API AuSync {
public:
    /// From this many units on, the oldest no longer waits; beyond it, inserting drops the oldest.
    static constexpr uint64_t MAX_BUFFER_SIZE = 625;
    static constexpr float TICKS_PER_SECOND = 90'000;
    static constexpr uint64_t MAX_SYNC_SECONDS = 5;
    static constexpr uint64_t MIN_SYNC_DELTA = Pcr::BASE_FREQUENCY;
    static constexpr uint64_t MAX_SYNC_DELTA = Pcr::BASE_FREQUENCY * MAX_SYNC_SECONDS;

    /// Copies the bytes and the time stamps. A unit that is earlier than the oldest empties the queue first.
    void InsertAccessUnit(AccessUnit const& accessUnit);
    /// False, with an empty result, when no unit is due.
    bool GetAccessUnit(AccessUnit& result, Pcr const& now);
    void Clear();

private:
    std::mutex m_Mutex;
    std::deque<AccessUnit> m_AccessUnits;
    bool m_Synced = false;
};

} // namespace Vyr
