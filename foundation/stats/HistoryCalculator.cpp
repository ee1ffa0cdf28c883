/*
 * Keeps the latest samples in a ring and recomputes their average and spread on each Add. With
 * trimming on and enough samples, one smallest and one largest are left out of both.
 */
#include <vyr/foundation/stats/HistoryCalculator.h>

#include <algorithm>
#include <span>

namespace Vyr {

// One slot at least, or the modulo in Add would divide by zero.
HistoryCalculator::HistoryCalculator(size_t size, bool trim) : m_Samples(std::max<size_t>(size, 1)), m_Trim(trim) {}

void HistoryCalculator::Add(uint64_t sample)
{
    constexpr size_t FEWEST_TO_TRIM = 4;

    m_Samples[m_WriteIndex] = sample;
    m_WriteIndex = (m_WriteIndex + 1) % m_Samples.size();
    m_Count = std::min(m_Count + 1, m_Samples.size());

    // 64 bits could overflow on large samples.
    __extension__ unsigned __int128 sum = 0;
    uint64_t smallest = UINT64_MAX;
    uint64_t secondSmallest = UINT64_MAX;
    uint64_t largest = 0;
    uint64_t secondLargest = 0;
    for (uint64_t const held : std::span(m_Samples).first(m_Count)) {
        sum += held;
        // The runner-up is updated first, since it needs the smallest value from before this
        // sample. For 5, 3, 9, 4 the runners-up end as 4 and 5: the trimmed spread is 1 and the
        // average 9 / 2 = 4.
        secondSmallest = std::min(secondSmallest, std::max(smallest, held));
        smallest = std::min(smallest, held);
        secondLargest = std::max(secondLargest, std::min(largest, held));
        largest = std::max(largest, held);
    }

    if (m_Trim && m_Count >= FEWEST_TO_TRIM) {
        m_Average = static_cast<uint64_t>((sum - smallest - largest) / (m_Count - 2));
        m_Spread = secondLargest - secondSmallest;
    } else {
        m_Average = static_cast<uint64_t>(sum / m_Count);
        m_Spread = largest - smallest;
    }
}

void HistoryCalculator::Reset()
{
    m_WriteIndex = 0;
    m_Count = 0;
    m_Average = 0;
    m_Spread = 0;
}

} // namespace Vyr
