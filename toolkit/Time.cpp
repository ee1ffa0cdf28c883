/*
 * Derives the tick counts and the uptime from one nanosecond reading, taken from the installed
 * clock or else from the system's monotonic one. The installed clock is not owned and must outlive
 * its use.
 */
#include <qen/Time.h>

#include <algorithm>
#include <atomic>
#include <ctime>

namespace Qen::Time {
namespace {

std::atomic<IClock*> g_Clock{nullptr};

uint64_t ReadSystemClock(clockid_t id)
{
    timespec now{};
    clock_gettime(id, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t GetNanoseconds()
{
    constexpr uint64_t FIRST_MILLISECOND = 1'000'000;
    IClock* const clock = GetClock();
    // The floor keeps even the uptime in milliseconds from being 0.
    return std::max(clock ? clock->GetNanoseconds() : ReadSystemClock(CLOCK_MONOTONIC), FIRST_MILLISECOND);
}

} // namespace

uint64_t GetTicks27M()
{
    uint64_t const nanoseconds = GetNanoseconds();
    // Split to avoid overflow: 1500 ns give 27 + 13 = 40 ticks.
    return nanoseconds / 1000 * 27 + nanoseconds % 1000 * 27 / 1000;
}

uint64_t GetTicks1M()
{
    return GetNanoseconds() / 1000;
}

uint64_t GetUptime()
{
    return GetNanoseconds() / 1'000'000;
}

uint64_t GetWallClock()
{
    IClock* const clock = GetClock();
    return clock ? clock->GetWallClock() : ReadSystemClock(CLOCK_REALTIME) / 1000;
}

void SetClock(IClock* clock)
{
    g_Clock = clock;
}

IClock* GetClock()
{
    return g_Clock;
}

} // namespace Qen::Time
