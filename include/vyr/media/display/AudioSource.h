#pragma once

#include <cstdint>

namespace Vyr {

/// The kinds of audio source are the host's to number.
enum class AudioType_e : uint32_t {};

/// Where a display's audio output takes its sound from. The library does not interpret it.
struct AudioSource_t {
    AudioSource_t(AudioType_e type, uint64_t value1, uint64_t value2)
        : audioType(type), sourceValue1(value1), sourceValue2(value2)
    {}

    AudioType_e audioType;
    uint64_t sourceValue1;
    uint64_t sourceValue2;
};

} // namespace Vyr
