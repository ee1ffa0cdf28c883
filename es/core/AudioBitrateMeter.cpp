/*
 * Turns byte and sample counts into a bitrate, at once for the first samples and then after more
 * than one second of audio.
 */
#include <vyr/es/core/AudioBitrateMeter.h>

#include <vyr/foundation/stats/Math.h>

namespace Vyr {

std::optional<uint32_t> AudioBitrateMeter::Add(uint64_t bytes, uint64_t samples, uint32_t sampleRate)
{
    m_Bytes += bytes;
    m_Samples += samples;
    if (m_Samples == 0 || (m_Bitrate != 0 && m_Samples <= sampleRate))
        return std::nullopt;

    // 384 bytes in 1152 samples at 48000 Hz give 3072 * 48000 / 1152 = 128000 bits per second.
    auto const bitrate = static_cast<uint32_t>(Math::Scale(m_Bytes * 8, sampleRate, m_Samples));
    // The counts are kept here, so the average goes on over a longer span.
    if (m_Report == Report_e::OnChange && bitrate == m_Bitrate)
        return std::nullopt;
    m_Bitrate = bitrate;
    m_Bytes = 0;
    m_Samples = 0;
    return bitrate;
}

} // namespace Vyr
