#pragma once

#include <vyr/es/core/AudioCodecInfo.h>

#include <iterator>

namespace Vyr::Aac {

/// Sets the layout that a channel_configuration stands for, which parametric stereo turns into two channels.
inline void SetChannelLayout(AudioCodecInfo_t& info, unsigned channelConfiguration, bool parametricStereo)
{
    using enum AudioCodecInfo_t::ChannelConfig_e;
    constexpr AudioCodecInfo_t::ChannelConfig_e LAYOUTS[] = {Unknown,     Mono,        Stereo,      Front3,
                                                             Front3Rear1, Front3Rear2, Front3Rear2, Front3Rear4};
    info.parametricStereo = parametricStereo;
    if (parametricStereo)
        info.channelConfig = Stereo;
    else
        info.channelConfig = channelConfiguration < std::size(LAYOUTS) ? LAYOUTS[channelConfiguration] : Unknown;
}

} // namespace Vyr::Aac
