#pragma once

#include <cstdint>

namespace Vyr {

/// The stream_type code of a PMT entry or of an element of a service location descriptor. Any 8-bit value may occur.
enum class StreamType_e : uint8_t {
    Reserved = 0x00,
    Mpeg2Video = 0x02,
    Mpeg1Audio = 0x03,
    Mpeg2Audio = 0x04,
    PrivateData = 0x06,
    AacAdtsAudio = 0x0F,
    AacLatmAudio = 0x11,
    AvcVideo = 0x1B,
    J2kVideo = 0x21,
    HevcVideo = 0x24,
    AvsPlusVideo = 0x42,
    CableMpeg2Video = 0x80,
    Ac3Audio = 0x81,
    Type82 = 0x82,
    Scte35 = 0x86,
    Eac3Audio = 0x87,
    Avs2Video = 0xD2,
};

} // namespace Vyr
