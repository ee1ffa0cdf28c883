/*
 * Changes the sample rate of planar float sound through a libswresample context. PutSound opens
 * the context for the first sound and again when the format changes, and Convert publishes what
 * the filter yields. The filter holds samples back, so Drain must flush them before the context,
 * m_Input or m_OutputRate changes.
 */
#include "Resampler.h"

#include "common/libav/Handles.h"

#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/sound/SoundProcessor.h>

extern "C" {
#include <libswresample/swresample.h>
}

#include <array>
#include <optional>

namespace Vyr::Libav {
namespace {

/// Time stamps allow for the filter's delay. Sound that cannot be resampled, as to or from a rate of 0, is dropped.
class Resampler final : public SoundSampleRateConverter {
public:
    void ConfigureOutput(uint32_t sampleRate) override
    {
        // The flushed samples are still labelled and timed with the old rate, so this comes before
        // the assignment.
        Drain();
        m_OutputRate = sampleRate;
    }

    void PutSound(Sound const& sound) override
    {
        // Convert would take an invalid sound for a flush.
        if (!sound.IsValid())
            return;
        if (m_Input != sound.GetInfo()) {
            Drain();
            Open(sound.GetInfo());
        }
        if (m_Context)
            Convert(sound);
    }

    void Drain() override
    {
        if (m_Context)
            Convert({});
        m_Context.reset();
        m_Input.reset();
    }

private:
    using Planes = std::array<uint8_t*, 16>;

    /// Nothing when a plane is missing or short.
    static std::optional<Planes> GetPlanes(Sound const& sound)
    {
        // A sound without channels gives null planes, not nothing, which lets a flush pass the
        // check in Convert.
        Planes planes{};
        for (unsigned channel = 0, count = sound.GetChannelCount(); channel < count; ++channel) {
            Qen::CSlice<float> const plane = sound.GetChannel(channel);
            if (plane.size() < sound.GetSampleCount())
                return std::nullopt;
            planes.at(channel) = reinterpret_cast<uint8_t*>(plane.data());
        }
        return planes;
    }

    void Open(SoundInfo_t const& input)
    {
        m_Input = input;
        // Only the channel count is set, and both sides share the layout, so channels pass through
        // unmixed.
        AVChannelLayout layout{};
        layout.nb_channels = static_cast<int>(input.GetChannelCount());

        SwrContext* context = nullptr;
        int const result =
            swr_alloc_set_opts2(&context, &layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(m_OutputRate), &layout,
                                AV_SAMPLE_FMT_FLTP, static_cast<int>(input.sampleRate), 0, nullptr);
        // Takes ownership before the check, so a context that fails to initialise is freed too.
        m_Context.reset(context);
        if (!Succeeded(result < 0 ? result : swr_init(context), "Opening the resampler"))
            m_Context.reset();
    }

    /// An empty sound flushes the filter.
    void Convert(Sound const& sound)
    {
        std::optional<Planes> const input = GetPlanes(sound);
        auto const inputCount = static_cast<int>(sound.GetSampleCount());
        int const room = swr_get_out_samples(m_Context.get(), inputCount);
        if (!input || !Succeeded(room, "Resampling"))
            return;

        if (sound.IsValid()) {
            // Samples still in the filter come out first. If it holds 480 at 48000 Hz, the output
            // starts 10 ms before this sound. The delay must be read before swr_convert changes
            // it.
            int64_t const delay = std::max<int64_t>(swr_get_delay(m_Context.get(), Pcr::CLOCK_FREQUENCY), 0);
            m_NextPts = sound.GetPts().IsValid() ? sound.GetPts() - Pcr(static_cast<uint64_t>(delay)) : Pcr();
        }
        // The room is an upper bound; only the samples really written are published.
        Sound const output(static_cast<uint64_t>(room), {m_Input->channelConfig, m_OutputRate}, m_NextPts);
        int const count =
            swr_convert(m_Context.get(), GetPlanes(output).value().data(), room,
                        sound.IsValid() ? const_cast<uint8_t const**>(input->data()) : nullptr, inputCount);
        if (!Succeeded(count, "Resampling") || count == 0)
            return;
        // Matters to a flush, which has no time of its own and goes on from here. A valid sound
        // sets the time anew.
        m_NextPts = AdvancePts(m_NextPts, static_cast<uint64_t>(count), m_OutputRate);
        Publish(output.Slice(0, static_cast<uint64_t>(count)));
    }

    uint32_t m_OutputRate = 0;
    std::optional<SoundInfo_t> m_Input; ///< What the context was opened for, or failed to open for.
    std::unique_ptr<SwrContext, FreeWith<swr_free>> m_Context;
    Pcr m_NextPts;
};

} // namespace

void RegisterResampler(char const* pluginName)
{
    RegisterPluginProduct<SoundSampleRateConverter, Resampler>(pluginName);
}

} // namespace Vyr::Libav
