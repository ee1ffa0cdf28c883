#pragma once

#include <vyr/Export.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vyr {

/// The average and the spread of the latest samples of a quantity. Not thread-safe.
class VYR_API HistoryCalculator {
public:
    /// Keeps `size` samples, at least one. With `trim`, one smallest and one largest sample are left out of the results
    /// once there are four.
    HistoryCalculator(size_t size, bool trim);

    void Add(uint64_t sample);
    void Reset();

    bool IsHistoryFull() const { return m_Count == m_Samples.size(); }
    /// Rounded down; 0 while empty.
    uint64_t GetAverage() const { return m_Average; }
    /// The largest sample less the smallest: a spread, not a statistical variance. 0 while empty.
    uint64_t GetVariance() const { return m_Spread; }

private:
    std::vector<uint64_t> m_Samples;
    bool m_Trim;
    size_t m_WriteIndex = 0;
    size_t m_Count = 0;
    uint64_t m_Average = 0;
    uint64_t m_Spread = 0;
};

} // namespace Vyr
