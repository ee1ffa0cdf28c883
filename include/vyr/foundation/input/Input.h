#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/stats/BitrateCalculator.h>

#include <atomic>
#include <cstdint>

namespace Vyr {

/// The base of everything that receives a stream; it measures the input's bit rate.
class VYR_API Input {
public:
    Input() = default;
    virtual ~Input() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;

    /// For the receiving threads. The arrival time is in Qen::Time::GetTicks1M, or 0 when unknown.
    void AddBytes(uint64_t bytes, uint64_t arrivalTime = 0) { m_BitrateCalculator.AddBytes(bytes, arrivalTime); }

    /// Bits per second: measured since the previous recalculation, or else the last result (0 before the first).
    /// Any thread may ask, but only one at a time may recalculate.
    uint64_t GetCalculatedBitrate(bool recalculate);
    /// When the last recalculation took place, in Qen::Time::GetTicks1M; 0 before the first.
    uint64_t GetCalculatedTime() const { return m_LastCalculationTime; }

private:
    BitrateCalculator m_BitrateCalculator;
    std::atomic<uint64_t> m_LastCalculationTime = 0;
    std::atomic<uint64_t> m_LastBitrate = 0;
};

} // namespace Vyr
