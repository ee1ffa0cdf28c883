#pragma once

#include <vyr/media/sound/SoundProcessor.h>

#include <memory>
#include <optional>
#include <vector>

namespace Vyr {

/// Adapts a stream to a layout, a rate and a block size, in that order, with only the stages that its input needs.
///
/// A new configuration or input format drains the stages and builds new ones, so a subscriber must not call the
/// converter. Without the plug-in "ffmpeg" the rate stays as it is.
class VYR_API SoundConverter : public SoundProcessor {
public:
    struct VYR_API ConverterConfig_t {
        bool convertChannels = false;
        bool convertSampleRate = false;
        bool convertDuration = false;
        SoundInfo_t::ChannelConfig_e channelConfig = SoundInfo_t::ChannelConfig_e::Stereo;
        MixMode_e mixMode = MixMode_e::Auto;
        uint64_t sampleRate = 0;  ///< In Hz.
        uint64_t sampleCount = 0; ///< Of each sound delivered, but the last before a change of format or a Drain.

        /// Compares everything but the mix mode.
        bool operator==(ConverterConfig_t const& other) const;
    };

    /// Does nothing when neither the configuration nor its mix mode changes. Sounds are dropped until the first call.
    void ConfigureOutput(ConverterConfig_t config);

    void PutSound(Sound const& sound) override;
    void Drain() override;

private:
    void ConfigureProcessors();
    void SendSound(Sound const& sound) { Publish(sound); }

    std::optional<ConverterConfig_t> m_Config;
    std::optional<SoundInfo_t> m_Input;
    std::vector<std::unique_ptr<SoundProcessor>> m_Stages;
};

} // namespace Vyr
