/*
 * Derives a frame rate from the smallest distance between any two remembered timestamps, in 90 kHz
 * ticks. Comparing all pairs makes the order of arrival irrelevant, so reordered frames do no
 * harm.
 */
#include <vyr/foundation/stats/FramerateAssessor.h>

#include <vyr/foundation/stats/Math.h>
#include <vyr/foundation/time/Pcr.h>

#include <algorithm>

namespace Vyr {

void FramerateAssessor::AddFrameTimestamp(uint64_t timestamp)
{
    m_Timestamps[m_Added++ % m_Timestamps.size()] = timestamp;
}

bool FramerateAssessor::CalcFps(uint64_t& numerator, uint64_t& denominator) const
{
    size_t const count = std::min(m_Added, m_Timestamps.size());
    uint64_t gap = UINT64_MAX;
    for (size_t i = 1; i < count; ++i)
        for (size_t j = 0; j < i; ++j)
            gap = std::min(gap, Math::AbsDiff(m_Timestamps[i], m_Timestamps[j]));
    // A timestamp held twice makes the gap 0, and there is no rate until one of the two is
    // overwritten.
    if (count < 2 || gap == 0)
        return false;

    // Two rates have a frame time that is no whole number of ticks: 1501.5 and 3753.75.
    if (gap == 1501 || gap == 1502) {
        numerator = 60000;
        denominator = 1001;
    } else if (gap == 3753 || gap == 3754) {
        numerator = 24000;
        denominator = 1001;
    } else {
        // A gap of 3600 gives 90000/3600, reduced to 25/1; 3003 gives 30000/1001.
        numerator = Pcr::BASE_FREQUENCY;
        denominator = gap;
        Math::ReduceFraction(numerator, denominator);
    }
    return true;
}

} // namespace Vyr
