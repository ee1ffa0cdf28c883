#pragma once

#include <vyr/Export.h>

#include <qen/Address.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// The time that one SMPTE ST 2110-30 packet covers.
enum class AudioPacketDuration_e : uint32_t { Us125, Ms1 };

/// An output of an SMPTE ST 2110 module: one video stream with its audio and ancillary streams.
class VYR_API Smpte2110Display {
public:
    /// Where one leg of a stream is sent.
    struct PathConfig_t {
        bool enabled = false;
        Qen::CIpAddress address;
        uint16_t port = 0;
        uint8_t payloadType = 0;
    };

    /// The two SMPTE ST 2022-7 legs of a stream, which leave by network interfaces 0 and 1.
    struct PathPair_t {
        PathConfig_t primary;
        PathConfig_t secondary;
    };

    struct Config_t {
        PathPair_t video;
        std::vector<PathPair_t> audio;
        PathPair_t ancillary;
    };

    virtual ~Smpte2110Display() = default;
};

/// An SMPTE ST 2110 network card. Module plug-ins derive from it and add the operations of their hardware; the library
/// itself only reads the records, to describe the card's streams.
class VYR_API Smpte2110Module {
public:
    struct Config_t {
        uint8_t ptpDomain = 0;
    };

    enum class ClockState_e : uint32_t { FreeRunning, Listening, Locking, Locked };

    /// Whether a stream's two legs form a duplicate group, or are described as streams of their own.
    enum class Mode_e : uint32_t { Grouped, Ungrouped };

    struct Status_t {
        /// Only a locked module refers its streams to the PTP grandmaster.
        ClockState_e clockState = ClockState_e::FreeRunning;
        uint64_t grandmasterId = 0;
        Mode_e mode = Mode_e::Grouped;
    };

    virtual ~Smpte2110Module() = default;
};

} // namespace Vyr
