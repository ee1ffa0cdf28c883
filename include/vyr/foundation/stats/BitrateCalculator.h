#pragma once

#include <vyr/Export.h>

#include <atomic>
#include <cstdint>

namespace Vyr {

/// Counts bytes, and tells their rate since it was last asked. The first interval starts at construction.
///
/// Any thread may call AddBytes at any time; the other operations belong to one thread at a time.
class VYR_API BitrateCalculator {
public:
    BitrateCalculator();

    /// With an arrival time (Qen::Time::GetTicks1M) intervals run from arrival to arrival, which measures the stream
    /// and not the timing of whoever asks. With 0 the clock is read at the calculation.
    void AddBytes(uint64_t bytes, uint64_t arrivalTime = 0)
    {
        m_TotalBytes.fetch_add(bytes, std::memory_order_relaxed);
        m_ArrivalTime.store(arrivalTime, std::memory_order_relaxed);
    }

    /// Bits per second since the previous calculation, 0 when no time has passed. A `totalBytes` other than 0 stands in
    /// for the bytes counted so far.
    uint64_t CalculateBitrate(uint64_t totalBytes = 0);
    /// True from the second calculation after a Reset.
    bool IsStable() const { return m_CalculationCount > 1; }
    /// Starts a new interval.
    void Reset();

private:
    std::atomic<uint64_t> m_TotalBytes = 0;
    std::atomic<uint64_t> m_ArrivalTime = 0;
    uint64_t m_CalculationCount = 0;
    uint64_t m_LastTotal = 0;
    uint64_t m_LastTime = 0;
};

} // namespace Vyr
