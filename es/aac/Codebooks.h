#pragma once

#include <vyr/foundation/bits/Huffman.h>

namespace Vyr::Aac {

/// The codes of SBR values that are differences along time and along frequency.
struct DeltaCodebooks_t {
    HuffmanTable time;
    HuffmanTable frequency;
};

struct Codebooks_t {
    HuffmanTable spectral[11]; ///< Codebook n is at n - 1.
    HuffmanTable scalefactor;
    DeltaCodebooks_t envelope[2];        ///< By amplitude resolution: 1.5 dB, 3.0 dB.
    DeltaCodebooks_t envelopeBalance[2]; ///< Likewise, for the second channel of a coupled pair.
    HuffmanTable noiseTime;              ///< Along frequency, noise floors use the 3.0 dB envelope codes.
    HuffmanTable noiseBalanceTime;
};

/// Built once; any number of threads may decode with them.
Codebooks_t const& GetCodebooks();

} // namespace Vyr::Aac
