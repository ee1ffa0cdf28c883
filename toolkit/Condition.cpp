#include <qen/Condition.h>

namespace Qen {

std::chrono::microseconds CCondition::GetRealWait(uint64_t deadline)
{
    constexpr uint64_t LONGEST_STEP = 3'600'000'000; // keeps the arithmetic of std::chrono in range
    constexpr uint64_t REPLACED_CLOCK_STEP = 200;    // a replaced clock moves without telling anyone

    Time::IClock* const clock = Time::GetClock();
    if (clock)
        clock->OnWait(deadline);
    uint64_t const left = deadline - std::min(deadline, Time::GetTicks1M());
    return std::chrono::microseconds(std::min(left, clock ? REPLACED_CLOCK_STEP : LONGEST_STEP));
}

} // namespace Qen
