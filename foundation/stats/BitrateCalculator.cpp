/*
 * Gives the average bitrate between two calls. Each call leaves its time and total as the next
 * one's starting point, which is why Reset makes a call and ignores the result.
 */
#include <vyr/foundation/stats/BitrateCalculator.h>

#include <qen/Time.h>
#include <vyr/foundation/stats/Math.h>

namespace Vyr {

BitrateCalculator::BitrateCalculator()
{
    Reset();
}

uint64_t BitrateCalculator::CalculateBitrate(uint64_t totalBytes)
{
    constexpr uint64_t BYTE_PER_MICROSECOND = 8'000'000; // in bits per second

    uint64_t const arrivalTime = m_ArrivalTime.load(std::memory_order_relaxed);
    uint64_t const now = arrivalTime != 0 ? arrivalTime : Qen::Time::GetTicks1M();
    uint64_t const total = totalBytes != 0 ? totalBytes : m_TotalBytes.load(std::memory_order_relaxed);
    // 250,000 bytes more after 1,000,000 microseconds give 2,000,000 bits per second. A clock that
    // stood still gives 0, not a division by zero.
    uint64_t const rate =
        now > m_LastTime ? Math::Scale(total - m_LastTotal, BYTE_PER_MICROSECOND, now - m_LastTime) : 0;

    m_LastTotal = total;
    m_LastTime = now;
    if (!IsStable())
        ++m_CalculationCount;
    return rate;
}

void BitrateCalculator::Reset()
{
    CalculateBitrate();
    m_CalculationCount = 0;
}

} // namespace Vyr
