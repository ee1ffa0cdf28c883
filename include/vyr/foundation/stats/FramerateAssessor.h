#pragma once

#include <vyr/Export.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vyr {

/// Infers a frame rate from the time stamps of the latest eleven frames, given in any order. Not thread-safe.
class VYR_API FramerateAssessor {
public:
    /// In 90 kHz ticks.
    void AddFrameTimestamp(uint64_t timestamp);

    /// The rate that the smallest gap between stamps stands for, as a reduced fraction. False, with the outputs
    /// untouched, when there are fewer than two stamps or two of them are equal.
    bool CalcFps(uint64_t& numerator, uint64_t& denominator) const;

private:
    std::array<uint64_t, 11> m_Timestamps{};
    size_t m_Added = 0;
};

} // namespace Vyr
