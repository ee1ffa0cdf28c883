#pragma once

#include <vyr/media/burst/Smpte337Burst.h>

namespace Vyr {

/// Pa, Pb, Pc and Pd.
inline constexpr size_t PREAMBLE_SIZE = 4;

/// The words of a 16-bit burst (SMPTE ST 337), at least PREAMBLE_SIZE: the preamble, then zeros. Pd takes the low 16
/// bits of `length`.
inline Qen::CSlice<uint32_t> MakeBurstWords(size_t wordCount, uint16_t burstInfo, size_t length)
{
    auto words = Qen::CSlice<uint32_t>::Filled(wordCount, 0);
    words[0] = Smpte337Burst::SYNC_WORD_A;
    words[1] = Smpte337Burst::SYNC_WORD_B;
    words[2] = uint32_t{burstInfo} << 16;
    words[3] = static_cast<uint32_t>(length << 16);
    return words;
}

} // namespace Vyr
