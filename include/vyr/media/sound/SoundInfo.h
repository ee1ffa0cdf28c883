#pragma once

#include <vyr/Export.h>

#include <cstdint>
#include <string>

namespace Vyr {

/// The channel layout and the rate of baseband sound.
struct VYR_API SoundInfo_t {
    /// Front/rear channels, with the order of their planes. The values differ from AudioCodecInfo_t's.
    enum class ChannelConfig_e : uint32_t {
        Mono,        ///< 1/0
        Stereo,      ///< 2/0: L R
        Front3,      ///< 3/0: L R C
        Front2Rear1, ///< 2/1: L R S
        Front3Rear1, ///< 3/1: L R C S
        Front2Rear2, ///< 2/2: L R Ls Rs
        Front3Rear2, ///< 3/2: L R C LFE Ls Rs
        Front3Rear4, ///< 3/4: L R C LFE Ls Rs Lrs Rrs
        TwoPairs,    ///< 2+2: independent pairs
        ThreePairs,
        FourPairs,
        EightPairs,
    };

    ChannelConfig_e channelConfig = ChannelConfig_e::Mono;
    uint32_t sampleRate = 0; ///< In Hz.

    /// 0, with a log line, for a value that names no layout.
    static unsigned GetChannelCount(ChannelConfig_e channelConfig);
    unsigned GetChannelCount() const { return GetChannelCount(channelConfig); }

    bool operator==(SoundInfo_t const&) const = default;
};

/// One line for logs, such as "48000Hz 3/2".
VYR_API std::string GetSoundInfoString(SoundInfo_t const& info);

} // namespace Vyr
