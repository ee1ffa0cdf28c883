/*
 * Builds the inputs and reference outputs of the sound tests: tones rendered by ffmpeg, ramps
 * whose values name their own position, and conversions between interleaved floats and planar
 * sounds. Ffmpeg's output passes through ReadSamples into one interleaved vector, which
 * Deinterleave turns into a Sound. Interleave flattens the sounds that came out, so that both
 * sides can be compared as plain vectors.
 */
#pragma once

#include "support/Files.h"
#include "support/Generate.h"

#include <vyr/media/sound/Sound.h>

#include <cstring>
#include <numeric>

namespace Vyr::Test {

template <typename Sample>
std::vector<Sample> ReadSamples(std::string const& path)
{
    Bytes const bytes = ReadFile(path);
    // Bytes left over after the last whole sample are dropped: 10 bytes give two floats.
    std::vector<Sample> samples(bytes.size() / sizeof(Sample));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
    return samples;
}

/// The input arguments of ffmpeg for a quarter of a second with another tone on each channel.
inline std::string ToneSource(unsigned channelCount, unsigned rate = 48000)
{
    std::string tones;
    // The factors are radians per second: channel 1 gets sin(2371*t), about 377 Hz.
    for (unsigned channel = 0; channel < channelCount; ++channel)
        tones += (channel ? "|0.9*sin(" : "0.9*sin(") + std::to_string(1000 + 1371 * channel) + "*t)";
    return "-f lavfi -i 'aevalsrc=" + tones + ":d=0.25:s=" + std::to_string(rate) + "' ";
}

/// What ffmpeg makes of these arguments, as interleaved floats.
inline std::vector<float> FfmpegFloats(std::string const& arguments)
{
    return ReadSamples<float>(Ffmpeg(arguments + " -f f32le", "f32"));
}

inline Sound Deinterleave(std::vector<float> const& samples, SoundInfo_t const& info, Pcr const& pts = {})
{
    unsigned const channelCount = info.GetChannelCount();
    Sound const sound(samples.size() / channelCount, info, pts);
    // With two channels, float 5 goes to channel 1 at position 2. The input must hold equally many
    // samples for each channel.
    for (size_t index = 0; index < samples.size(); ++index)
        sound.GetChannel(index % channelCount)[index / channelCount] = samples[index];
    return sound;
}

inline std::vector<float> Interleave(std::vector<Sound> const& sounds)
{
    std::vector<float> samples;
    for (Sound const& sound : sounds)
        for (size_t index = 0; index < sound.GetSampleCount(); ++index)
            for (unsigned channel = 0; channel < sound.GetChannelCount(); ++channel)
                samples.push_back(sound.GetChannel(channel)[index]);
    return samples;
}

/// first, first + 1, and so on.
template <typename T>
std::vector<T> Count(T first, size_t count)
{
    std::vector<T> values(count);
    std::iota(values.begin(), values.end(), first);
    return values;
}

/// Mono at 48 kHz, whose samples count upwards.
inline Sound MakeRamp(float first, size_t count, Pcr const& pts = {})
{
    return Deinterleave(Count(first, count), {SoundInfo_t::ChannelConfig_e::Mono, 48000}, pts);
}

constexpr Pcr Milliseconds(uint64_t count)
{
    // A millisecond is 27,000 ticks of the 27 MHz clock, so 10 gives 270,000.
    return Pcr(count * 27'000);
}

} // namespace Vyr::Test
