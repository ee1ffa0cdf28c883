#pragma once

#include <vyr/Export.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace Vyr {

/// The latest sbr_header() of a stream and the frequency band tables derived from it (ISO/IEC 14496-3, 4.6.18.3).
///
/// SBR data can only be walked with these tables, so the caller keeps one record per stream and hands it to every
/// AacRawDataBlock::Parse.
struct VYR_API SbrHeader_t {
    static constexpr size_t MAX_MASTER_BANDS = 64;

    bool valid = false; ///< A header has been read and its tables could be derived.

    uint8_t bsAmpRes = 0;
    uint8_t bsStartFreq = 0;
    uint8_t bsStopFreq = 0;
    uint8_t bsXoverBand = 0;
    uint8_t bsFreqScale = 0;
    uint8_t bsAlterScale = 0;
    uint8_t bsNoiseBands = 0;

    uint32_t coreSampleRate = 0;                         ///< In Hz. The tables below hold for this rate only.
    std::array<uint8_t, MAX_MASTER_BANDS + 1> fMaster{}; ///< The nMaster + 1 borders of the master bands.
    uint8_t nMaster = 0;
    uint8_t nHigh = 0; ///< Bands of an envelope at high frequency resolution.
    uint8_t nLow = 0;  ///< Bands of an envelope at low frequency resolution.
    uint8_t nQ = 0;    ///< Bands of a noise floor.
    uint8_t k0 = 0;    ///< First QMF band of the master table.
    uint8_t k1 = 0;    ///< Border between its two regions; k2 when there is only one.
    uint8_t k2 = 0;    ///< Last QMF band of the master table.
    uint8_t kx = 0;    ///< First QMF band that SBR fills.

    /// Compares only the transmitted fields that the tables depend on: not `bsAmpRes`.
    bool operator==(SbrHeader_t const& other) const;
};

} // namespace Vyr
