/*
 * Reads sample rate, sample count and frame rate index from the first fields of an AC-4 sync
 * frame. AnalyzeFrame walks the fields in bit order and stores its results together at the end, so
 * a refused frame leaves the values of the last good one for the getters.
 */
#include <vyr/es/audio/Ac4AudioFrameAnalyzer.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/plugin/PluginEntry.h>

#include <iterator>

namespace Vyr {
namespace {

constexpr unsigned NATIVE_FRAME_RATE_INDEX = 13;

/// The samples that five frames decode to, by frame_rate_index: a whole number at the 1000/1001 rates too.
constexpr unsigned CADENCE_FRAMES = 5;
constexpr uint32_t SAMPLES_PER_CADENCE[] = {10010, 10000, 9600, 8008, 8000, 5005, 5000,
                                            4800,  4004,  4000, 2400, 2002, 2000, 10240};

/// Reads the head of ac4_toc() (ETSI TS 103 190-2, 6.2.1.1). The channel mode lies deeper, and stays unknown.
class TocAnalyzer : public Ac4AudioFrameAnalyzer {
public:
    bool AnalyzeFrame(AccessUnit const& frame) override
    {
        FieldReader reader(frame.GetData());
        // The mask lets both 0xAC40 and 0xAC41 pass.
        if ((reader.Bits(16) & 0xFFFE) != 0xAC40) // sync_word
            return false;
        // The value 0xFFFF is an escape: the real size follows in 24 bits.
        if (reader.Bits(16) == 0xFFFF) // frame_size
            reader.Skip(24);

        for (bool more = reader.Bits(2) == 3; more; more = reader.Flag()) // bitstream_version, variable_bits(2)
            reader.Skip(2);
        auto const sequenceCounter = reader.Bits<unsigned>(10);
        if (reader.Flag() && reader.Bits(3) != 0) // b_wait_frames, wait_frames
            reader.Skip(2);                       // br_code
        bool const is48kHz = reader.Flag();       // fs_index
        auto const frameRateIndex = reader.Bits<unsigned>(4);

        bool const isNative = frameRateIndex == NATIVE_FRAME_RATE_INDEX;
        // Reads are checked once, here, before the index is used on the table. At 44.1 kHz just
        // the native index is accepted.
        if (!reader.Ok() || frameRateIndex >= std::size(SAMPLES_PER_CADENCE) || !(is48kHz || isNative))
            return false;

        uint32_t const samples = SAMPLES_PER_CADENCE[frameRateIndex];
        unsigned const phase = sequenceCounter % CADENCE_FRAMES;
        // Differences of rounded-down running totals spread the remainder over the cadence. At
        // index 3, with 8008 samples, phases 0 to 4 give 1601, 1602, 1601, 1602 and 1602, which
        // add up to 8008.
        m_SampleCount = samples * (phase + 1) / CADENCE_FRAMES - samples * phase / CADENCE_FRAMES;
        m_SampleRate = is48kHz ? 48000 : 44100;
        // Native becomes 1 and indices 0 to 12 become 2 to 14, so 0 remains for no frame analysed
        // yet.
        m_FrameRateIndex = isNative ? 1 : frameRateIndex + 2;
        return true;
    }

    ChannelMode_e GetChannelMode() const override { return ChannelMode_e::Unknown; }
    uint32_t GetSampleRate() const override { return m_SampleRate; }
    uint32_t GetSampleCount() const override { return m_SampleCount; }
    uint32_t GetFrameRateIndex() const override { return m_FrameRateIndex; }

private:
    uint32_t m_SampleRate = 0;
    uint32_t m_SampleCount = 0;
    uint32_t m_FrameRateIndex = 0;
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::Ac4AudioFrameAnalyzer, Vyr::TocAnalyzer>("dolby-ac4");
}
