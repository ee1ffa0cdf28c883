/*
 * Converts sound through a chain of up to three stages, each subscribed to the one before, with
 * the last handing its output to SendSound. The chain depends on both the configuration and the
 * input format, so it is rebuilt when either changes, and holds just the stages that are needed.
 * With none, sound goes straight to SendSound.
 */
#include <vyr/media/sound/SoundConverter.h>

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/sound/SoundChannelConverter.h>
#include <vyr/media/sound/SoundDurationConverter.h>

namespace Vyr {

// The mix mode is left out here, so ConfigureOutput compares it separately.
bool SoundConverter::ConverterConfig_t::operator==(ConverterConfig_t const& other) const
{
    return convertChannels == other.convertChannels && convertSampleRate == other.convertSampleRate &&
           convertDuration == other.convertDuration && channelConfig == other.channelConfig &&
           sampleRate == other.sampleRate && sampleCount == other.sampleCount;
}

void SoundConverter::ConfigureOutput(ConverterConfig_t config)
{
    if (m_Config == config && m_Config->mixMode == config.mixMode)
        return;
    m_Config = config;
    ConfigureProcessors();
}

void SoundConverter::PutSound(Sound const& sound)
{
    if (!m_Config) {
        Qen::MyPrintf("SoundConverter::PutSound Not Configured");
        return;
    }
    if (m_Input != sound.GetInfo()) {
        m_Input = sound.GetInfo();
        ConfigureProcessors();
    }
    if (m_Stages.empty())
        SendSound(sound);
    else
        m_Stages.front()->PutSound(sound);
}

void SoundConverter::Drain()
{
    // Front to back, so that what one stage lets go enters the next before that one is drained.
    for (auto const& stage : m_Stages)
        stage->Drain();
}

void SoundConverter::ConfigureProcessors()
{
    if (!m_Config || !m_Input)
        return;
    // The old chain must be drained while its links still stand, or the samples it holds would be
    // lost.
    Drain();
    m_Stages.clear();

    auto const append = [this](auto stage, auto... settings) {
        // A plugin that yields no converter leaves its stage out, and the sound keeps its rate.
        if (!stage)
            return;
        stage->ConfigureOutput(settings...);
        if (!m_Stages.empty())
            m_Stages.back()->Subscribe({stage.get(), &SoundProcessor::PutSound});
        m_Stages.push_back(std::move(stage));
    };
    ConverterConfig_t const& config = *m_Config;
    if (config.convertChannels && config.channelConfig != m_Input->channelConfig)
        append(std::make_unique<SoundChannelConverter>(), config.channelConfig, config.mixMode);
    if (config.convertSampleRate && config.sampleRate != m_Input->sampleRate)
        append(CreatePluginProduct<SoundSampleRateConverter>("ffmpeg"), static_cast<uint32_t>(config.sampleRate));
    // The duration stage comes last, so sampleCount is counted at the output rate.
    if (config.convertDuration && config.sampleCount != 0)
        append(std::make_unique<SoundDurationConverter>(), config.sampleCount);

    if (!m_Stages.empty())
        m_Stages.back()->Subscribe({this, &SoundConverter::SendSound});
}

} // namespace Vyr
