/*
 * Carries a descriptor's fields as plain numbers and flags between ParseDescriptor and
 * CreateDescriptor, keeping no view of the bytes.
 */
#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/Descriptor.h>

namespace Vyr {

/// J2K_video_descriptor (ISO/IEC 13818-1, 2.6.80), without its private data.
struct VYR_API J2kVideoDescriptor_t {
    J2kVideoDescriptor_t() = default;
    // Discards the result of the parse; to detect a failure, call ParseDescriptor on a default
    // object.
    explicit J2kVideoDescriptor_t(Descriptor const& descriptor) { ParseDescriptor(descriptor); }

    bool ParseDescriptor(Descriptor const& descriptor);
    Descriptor CreateDescriptor() const;

    uint16_t profileAndLevel = 0;
    uint32_t horizontalSize = 0;
    uint32_t verticalSize = 0;
    uint32_t maxBitRate = 0;
    uint32_t maxBufferSize = 0;
    // Still 0 in a default object, so test it before dividing.
    uint16_t frameRateDenominator = 0;
    uint16_t frameRateNumerator = 0;
    uint8_t colourSpecification = 0;
    bool stillMode = false;
    bool interlacedVideo = false;
};

} // namespace Vyr
