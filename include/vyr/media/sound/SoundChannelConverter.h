#pragma once

#include <vyr/media/sound/SoundProcessor.h>

#include <optional>

namespace Vyr {

/// Changes the channel layout. A sound that has the target layout already passes untouched.
///
/// Stereo is mixed as front + 0.707 centre + 0.5 surround, without the low-frequency channel and without clamping; of
/// independent pairs the first is taken. For every other target the planes are copied by position, and those left over
/// are silent.
class VYR_API SoundChannelConverter : public SoundProcessor {
public:
    /// Takes effect with the next sound. Sounds are dropped until the first call.
    void ConfigureOutput(SoundInfo_t::ChannelConfig_e channelConfig, MixMode_e mixMode);

    void PutSound(Sound const& sound) override;
    void Drain() override {}

private:
    std::optional<SoundInfo_t::ChannelConfig_e> m_ChannelConfig;
    MixMode_e m_MixMode = MixMode_e::Auto;
};

} // namespace Vyr
