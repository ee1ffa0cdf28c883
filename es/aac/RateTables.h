#pragma once

#include <vyr/es/aac/AacRawDataBlock.h>

#include <cstdint>
#include <span>

namespace Vyr::Aac {

/// What the AAC and SBR syntax derive from the sampling_frequency_index.
struct RateTables_t {
    uint32_t sampleRate;                   ///< Of the core.
    std::span<uint16_t const> longOffsets; ///< swb_offset: num_swb + 1 entries.
    std::span<uint16_t const> shortOffsets;
    unsigned predSfbMax;
    std::span<int8_t const> sbrStartOffsets; ///< By bs_start_freq.
};

/// An index above 11 gives rate 0 and no bands.
RateTables_t const& GetRateTables(AacSamplingFrequencyIndex_e index);

} // namespace Vyr::Aac
