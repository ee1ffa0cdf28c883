#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <optional>

namespace Vyr {

/// The bitrate of an audio stream by its own clock: first from one unit, then from each second of samples.
/// Not thread-safe.
class VYR_API AudioBitrateMeter {
public:
    enum class Report_e {
        Always,
        OnChange ///< A period that repeats the last bitrate goes on until it gives another.
    };

    explicit AudioBitrateMeter(Report_e report) : m_Report(report) {}

    /// Counts a unit, and gives bits per second when a report is due.
    std::optional<uint32_t> Add(uint64_t bytes, uint64_t samples, uint32_t sampleRate);

private:
    Report_e m_Report;
    uint32_t m_Bitrate = 0;
    uint64_t m_Bytes = 0;
    uint64_t m_Samples = 0;
};

} // namespace Vyr
