/*
 * Turns sound into the configured channel layout, keeping its sample rate, sample count and time.
 * Sound already in that layout passes through as it is. For stereo, MixDown picks the source
 * planes of each output channel by the source's layout and the mix mode; for other layouts the
 * planes are copied by index, and those that the source lacks become silence. PutSound drops its
 * input until ConfigureOutput has been called.
 */
#include <vyr/media/sound/SoundChannelConverter.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

using Layout_e = SoundInfo_t::ChannelConfig_e;
using MixMode_e = SoundProcessor::MixMode_e;

constexpr double CENTRE_GAIN = 0.707;
constexpr double SURROUND_GAIN = 0.5;

constexpr unsigned LEFT = 0;
constexpr unsigned RIGHT = 1;
constexpr unsigned CENTRE = 2;

/// Silence stands in for a plane that the source lacks.
void CopyPlane(Sound const& source, unsigned from, Sound& target, unsigned to)
{
    if (!target.CopyChannel(source, target.GetSampleCount(), 0, 0, from, to))
        target.FillSilence(to, target.GetSampleCount(), 0);
}

/// Mixes the source's `side` into plane `to`. A surround plane of 0 means that there is none.
template <bool HAS_CENTRE, unsigned LEFT_SURROUND, unsigned RIGHT_SURROUND>
void MixSide(Sound const& source, unsigned side, Sound& target, unsigned to)
{
    // One output sample is front + 0.707 centre + 0.5 surround, as far as the layout has them:
    // 0.5, 0.2 and 0.1 give 0.5 + 0.1414 + 0.05 = 0.6914. Full scale on all three reaches 2.207,
    // since nothing is limited here.
    size_t const count = target.GetSampleCount();
    Qen::CSlice<float> const front = source.GetChannel(side);
    Qen::CSlice<float> const centre = source.GetChannel(CENTRE);
    Qen::CSlice<float> const surround = source.GetChannel(side == LEFT ? LEFT_SURROUND : RIGHT_SURROUND);
    // All three planes are checked, even those left out of the sum. That rejects no complete
    // source: an absent surround reads plane 0, and plane 2 exists in each layout that gets here.
    if (std::min({front.size(), centre.size(), surround.size()}) < count) {
        target.FillSilence(to, count, 0);
        return;
    }

    float* const mix = target.GetChannel(to).data();
    for (size_t index = 0; index < count; ++index) {
        auto sum = static_cast<double>(front[index]);
        if constexpr (HAS_CENTRE)
            sum += CENTRE_GAIN * static_cast<double>(centre[index]);
        if constexpr (LEFT_SURROUND != 0)
            sum += SURROUND_GAIN * static_cast<double>(surround[index]);
        mix[index] = static_cast<float>(sum);
    }
}

void MixDown(Sound const& source, MixMode_e mode, Sound& target, unsigned to)
{
    if (mode == MixMode_e::FirstChannel)
        return CopyPlane(source, 0, target, to);

    // LeftSide and RightSide put the same side into both outputs; in the other modes, output 0
    // takes the left and output 1 the right.
    unsigned const side = mode == MixMode_e::LeftSide ? LEFT : mode == MixMode_e::RightSide ? RIGHT : to;
    switch (source.GetInfo().channelConfig) {
    case Layout_e::Mono: return CopyPlane(source, 0, target, to);
    case Layout_e::Front3: return MixSide<true, 0, 0>(source, side, target, to);
    case Layout_e::Front2Rear1: return MixSide<false, 2, 2>(source, side, target, to);
    case Layout_e::Front3Rear1: return MixSide<true, 3, 3>(source, side, target, to);
    case Layout_e::Front2Rear2: return MixSide<false, 2, 3>(source, side, target, to);
    case Layout_e::Front3Rear2:
    // Planes 4 and 5 serve as the surrounds in both layouts; plane 3, and planes 6 and 7 of the
    // larger one, stay out of the mix.
    case Layout_e::Front3Rear4: return MixSide<true, 4, 5>(source, side, target, to);
    default: return CopyPlane(source, to, target, to);
    }
}

} // namespace

void SoundChannelConverter::ConfigureOutput(SoundInfo_t::ChannelConfig_e channelConfig, MixMode_e mixMode)
{
    m_ChannelConfig = channelConfig;
    m_MixMode = mixMode;
}

void SoundChannelConverter::PutSound(Sound const& sound)
{
    if (!m_ChannelConfig) {
        Qen::MyPrintf("SoundChannelConverter: Not Configured");
        return;
    }
    if (sound.GetInfo().channelConfig == *m_ChannelConfig) {
        Publish(sound);
        return;
    }

    Sound converted(sound.GetSampleCount(), {*m_ChannelConfig, sound.GetSampleFrequency()}, sound.GetPts());
    // Mono to a layout of six channels, for example, fills plane 0 and leaves five silent, while a
    // target of one channel takes just the source's plane 0.
    for (unsigned channel = 0, count = converted.GetChannelCount(); channel < count; ++channel)
        if (*m_ChannelConfig == Layout_e::Stereo)
            MixDown(sound, m_MixMode, converted, channel);
        else
            CopyPlane(sound, channel, converted, channel);
    Publish(converted);
}

} // namespace Vyr
