/*
 * Passes audio results to three separate listener lists, for data, stream information and bitrate.
 * MeasureBitrate takes the sample rate from the information that UpdateInfo stored, so UpdateInfo
 * has to come first.
 */
#include <vyr/es/core/AudioDataExtractor.h>

namespace Vyr {

AudioDataExtractor::~AudioDataExtractor() = default;

void AudioDataExtractor::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void AudioDataExtractor::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

void AudioDataExtractor::SubscribeInfo(InfoListener const& listener)
{
    m_InfoListeners.Subscribe(listener);
}

void AudioDataExtractor::UnsubscribeInfo(InfoListener const& listener)
{
    m_InfoListeners.Unsubscribe(listener);
}

void AudioDataExtractor::SubscribeBitrate(BitrateListener const& listener)
{
    m_BitrateListeners.Subscribe(listener);
}

void AudioDataExtractor::UnsubscribeBitrate(BitrateListener const& listener)
{
    m_BitrateListeners.Unsubscribe(listener);
}

bool AudioDataExtractor::UpdateInfo(AudioCodecInfo_t const& info)
{
    // Listeners hear only of changes, and the result tells the caller whether there was one.
    if (info == m_Info)
        return false;
    m_Info = info;
    m_InfoListeners(m_Info);
    return true;
}

void AudioDataExtractor::MeasureBitrate(uint64_t bytes, uint64_t sampleCount)
{
    if (auto const bitrate = m_BitrateMeter.Add(bytes, sampleCount, m_Info.sampleRate))
        m_BitrateListeners(*bitrate);
}

} // namespace Vyr
