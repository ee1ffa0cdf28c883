/*
 * Fills sounds with a 500 Hz sine, the same in each channel. The position counts the samples made
 * since SetBasePts and gives both phase and time, so successive sounds join without a step.
 */
#include <vyr/media/sound/SoundGenerator.h>

#include <cmath>
#include <numbers>

namespace Vyr {

void SoundGenerator::SetBasePts(Pcr const& pts)
{
    m_BasePts = pts;
    m_Position = 0;
}

void SoundGenerator::GenerateSound(Sound& sound)
{
    constexpr double RADIANS_PER_SECOND = 500 * 2 * std::numbers::pi;
    uint32_t const rate = sound.GetSampleFrequency();

    Qen::CSlice<float> const tone = sound.GetChannel(0);
    for (size_t index = 0; index < tone.size(); ++index) {
        // At a rate of 48000, one cycle takes 96 samples. A rate of 0 gives silence.
        double const seconds = rate != 0 ? static_cast<double>(m_Position + index) / rate : 0;
        tone[index] = static_cast<float>(std::sin(seconds * RADIANS_PER_SECOND));
    }
    for (unsigned channel = 1, count = sound.GetChannelCount(); channel < count; ++channel)
        sound.CopyChannel(sound, tone.size(), 0, 0, 0, channel);

    sound.SetPts(AdvancePts(m_BasePts, m_Position, rate));
    m_Position += sound.GetSampleCount();
}

} // namespace Vyr
