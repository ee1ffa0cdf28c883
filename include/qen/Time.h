#pragma once

#include <qen/Export.h>

#include <cstdint>

namespace Qen {

/// Time-outs are in milliseconds, with these two at the ends.
inline constexpr uint32_t NO_WAIT = 0;
inline constexpr uint32_t WAIT_FOREVER = UINT32_MAX;

/// One monotonic clock in three units. No reading is 0, which callers may use for "no time".
namespace Time {

/// A deadline that never comes.
inline constexpr uint64_t NEVER = UINT64_MAX;

QEN_API uint64_t GetTicks27M();
/// Microseconds: GetTicks27M() / 27.
QEN_API uint64_t GetTicks1M();
/// Milliseconds.
QEN_API uint64_t GetUptime();
/// Microseconds since 1970; unlike the others it can step.
QEN_API uint64_t GetWallClock();

/// The GetTicks1M() value at which a time-out that starts now ends.
inline uint64_t DeadlineAfter(uint32_t timeoutMs)
{
    return timeoutMs == WAIT_FOREVER ? NEVER : GetTicks1M() + uint64_t{timeoutMs} * 1000;
}

/// A replacement for the system's clocks. It drives the readings above and the toolkit's sleeps, schedules and timed
/// waits, except those on sockets.
class QEN_API IClock {
public:
    virtual uint64_t GetNanoseconds() = 0;
    virtual uint64_t GetWallClock() = 0;
    /// Told again and again while a thread waits for GetTicks1M() to reach `deadline`.
    virtual void OnWait(uint64_t deadline) = 0;

protected:
    ~IClock() = default;
};

/// Null restores the system's clocks. The clock must outlive every call that may have seen it.
QEN_API void SetClock(IClock* clock);
QEN_API IClock* GetClock();

} // namespace Time
} // namespace Qen
