/*
 * Decodes SMPTE ST 302 units to floating-point sound and also hands the units themselves on for
 * pass-through. Each channel pair has its own detector, which looks for burst sync words and
 * remembers from unit to unit that the pair carries data. For each unit that unpacks to any words,
 * PutAu scans the pairs, silences those with data and converts the others. It then reports a
 * changed codec or word width, and after that delivers the marked unit and last the sound.
 */
#include <vyr/foundation/plugin/PluginEntry.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/media/burst/Smpte302Unpacker.h>
#include <vyr/media/burst/Smpte337Burst.h>
#include <vyr/media/codec/AudioDecoder.h>

#include <array>
#include <optional>
#include <span>
#include <utility>

namespace Vyr {
namespace {

using Codec_e = AudioCodecInfo_t::Codec_e;
using Width_e = AudioCodecInfo_t::AudioBitsPerSample_e;

/// Tells whether one channel pair carries SMPTE ST 337 bursts, which need not be aligned with the units.
class BurstDetector {
public:
    /// Takes the pair's next words, and returns the position of the first burst that begins in them.
    std::optional<size_t> Scan(std::span<uint32_t const> words)
    {
        std::optional<size_t> head;
        // A burst found in an earlier unit still counts, so a unit that lies wholly inside or
        // between bursts is not taken for PCM.
        m_IsData = m_Hold != 0;
        for (size_t index = 0; index < words.size(); index += 2) {
            uint32_t const first = words[index];
            uint32_t const second = words[index + 1];
            // The hold is at its full value only in the sample after the sync words, even if that
            // sample opens the next unit. The type is the low five bits of the upper half:
            // 0x001C'0000 gives 28.
            if (m_Hold == HOLD)
                m_DataType = static_cast<Smpte337Burst::DataType_e>(first >> 16 & 0x1F); // Pc
            // Counting down comes before the sync test, so that a hit leaves the full value for
            // the next sample to see.
            if (m_Hold != 0)
                --m_Hold;
            // PCM can hit the sync words by chance, but hardly straight after the zeros that space bursts.
            if (std::exchange(m_FollowsZeros, (first | second) == 0) && Synchronise(first, second))
                head = head.value_or(index);
        }
        // The position counts words, not samples, and is therefore even.
        return head;
    }

    // These describe the words last scanned.
    bool IsData() const { return m_IsData; }
    bool IsDolbyE() const { return m_IsData && m_DataType == Smpte337Burst::DataType_e::DolbyE; }
    Width_e GetWidth() const { return m_Width; }

private:
    /// In sample periods. Spaced bursts come at least every 4096.
    static constexpr unsigned HOLD = 8192;

    // Compares whole 32-bit words, with the sync words at the top, so the bits below them must be
    // zero. The mode that matches gives the word width, and a hit restarts the hold.
    bool Synchronise(uint32_t first, uint32_t second)
    {
        struct Mode_t {
            uint32_t pa;
            uint32_t pb;
            Width_e width;
        };
        constexpr Mode_t MODES[] = {
            {Smpte337Burst::SYNC_WORD_A, Smpte337Burst::SYNC_WORD_B, Width_e::Bits16},
            {0x6F87'2000, 0x54E1'F000, Width_e::Bits20},
            {0x96F8'7200, 0xA54E'1F00, Width_e::Bits24},
        };
        for (Mode_t const& mode : MODES)
            if (first == mode.pa && second == mode.pb) {
                m_Width = mode.width;
                m_Hold = HOLD;
                m_IsData = true;
                return true;
            }
        return false;
    }

    // Starts as true, so that a burst at the very beginning of the stream is found.
    bool m_FollowsZeros = true;
    bool m_IsData = false;
    // Sample periods for which the pair still counts as data. It lasts for two of the widest burst
    // spacings, so one missed burst does not turn data into noise.
    unsigned m_Hold = 0;
    Smpte337Burst::DataType_e m_DataType = Smpte337Burst::DataType_e::Unspecified;
    Width_e m_Width = Width_e::NotSet;
};

/// Hands every unit on for pass-through, marked when it holds Dolby E. In the sound, pairs that carry data are silent.
class LpcmDecoder final : public Smpte302Decoder {
public:
    void PutAu(AudioAccessUnit const& unit) override
    {
        Aes3Frames_t const frames = UnpackSmpte302(unit);
        if (frames.words.empty())
            return;

        // Words imply one to four pairs; both the layout table and the detectors are indexed by
        // that number.
        Sound sound(frames.sampleCount, {LAYOUTS[frames.pairCount - 1], Smpte337Burst::SAMPLING_FREQUENCY},
                    unit.GetPts());
        Width_e dolbyEWidth = Width_e::NotSet;
        int head = -1;
        for (size_t pair = 0; pair < frames.pairCount; ++pair) {
            // The pairs lie one after another, each with its two channels interleaved. With 1920
            // samples, pair 1 starts at word 3840 and is 3840 words long.
            size_t const start = pair * 2 * frames.sampleCount;
            auto const words = std::span<uint32_t const>(frames.words).subspan(start, 2 * frames.sampleCount);
            BurstDetector& detector = m_Detectors[pair];
            std::optional<size_t> const position = detector.Scan(words);
            // The first pair with Dolby E decides the width and the head. The head counts from the
            // start of all words, and is -1 when no burst begins in this unit.
            if (detector.IsDolbyE() && dolbyEWidth == Width_e::NotSet) {
                dolbyEWidth = detector.GetWidth();
                head = position ? static_cast<int>(start + *position) : -1;
            }
            // Coded data played as PCM would be loud noise, so both channels of such a pair are
            // silenced.
            for (size_t side = 0; side < 2; ++side)
                if (detector.IsData())
                    sound.FillSilence(2 * pair + side, frames.sampleCount, 0);
                else
                    ConvertChannel(words.subspan(side), sound.GetChannel(2 * pair + side));
        }

        AudioCodecInfo_t info = unit.GetCodecInfo();
        info.codec = dolbyEWidth != Width_e::NotSet ? Codec_e::DolbyE : Codec_e::Smpte302;
        // Listeners hear of changes only. The codec starts as NotSet, so the first unit is
        // announced, while plain PCM at the start causes no width report.
        if (std::exchange(m_Codec, info.codec) != info.codec)
            m_CodecListeners(info.codec);
        if (std::exchange(m_Width, dolbyEWidth) != dolbyEWidth)
            m_BitDepthListeners(dolbyEWidth);

        AudioAccessUnit marked(unit, info, frames.sampleCount);
        marked.SetPositionOfHead(head);
        // The codec and width reports come first, so that listeners know them when this unit
        // reaches them.
        m_UnitListeners(marked);
        Publish(sound);
    }

    // PutAu delivers everything before it returns, so nothing is left to drain.
    void Drain() override {}

    void SubscribeDecodedCodec(CodecListener const& listener) override { m_CodecListeners.Subscribe(listener); }
    void UnsubscribeDecodedCodec(CodecListener const& listener) override { m_CodecListeners.Unsubscribe(listener); }
    void SubscribeAccessUnit(AccessUnitListener const& listener) override { m_UnitListeners.Subscribe(listener); }
    void UnsubscribeAccessUnit(AccessUnitListener const& listener) override { m_UnitListeners.Unsubscribe(listener); }
    void SubscribeBitDepth(BitDepthListener const& listener) override { m_BitDepthListeners.Subscribe(listener); }
    void UnsubscribeBitDepth(BitDepthListener const& listener) override { m_BitDepthListeners.Unsubscribe(listener); }

private:
    using Layout_e = SoundInfo_t::ChannelConfig_e;
    static constexpr Layout_e LAYOUTS[] = {Layout_e::Stereo, Layout_e::TwoPairs, Layout_e::ThreePairs,
                                           Layout_e::FourPairs};

    /// Takes every other word.
    static void ConvertChannel(std::span<uint32_t const> words, Qen::CSlice<float> const& plane)
    {
        // Scales the full signed range to -1 up to 1: 0x4000'0000 gives 0.5 and 0x8000'0000 gives
        // -1. The caller picks the channel by starting at word 0 or 1.
        for (size_t index = 0; index < plane.size(); ++index)
            plane[index] = static_cast<float>(static_cast<int32_t>(words[2 * index])) * 0x1p-31F;
    }

    // One for each pair, kept between units because bursts run across their borders.
    std::array<BurstDetector, std::size(LAYOUTS)> m_Detectors;
    Codec_e m_Codec = Codec_e::NotSet;
    Width_e m_Width = Width_e::NotSet; ///< Of Dolby E's words; PCM has the width that its header tells.
    Qen::CDelegate<void(Codec_e)> m_CodecListeners;
    Qen::CDelegate<void(AudioAccessUnit const&)> m_UnitListeners;
    Qen::CDelegate<void(Width_e const&)> m_BitDepthListeners;
};

} // namespace
} // namespace Vyr

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::Smpte302Decoder, Vyr::LpcmDecoder>("lpcm-universal");
}
