/*
 * Registers libav's decoders for raw AAC, ADTS, LOAS and MPEG audio. The latter three take their
 * configuration from the stream itself and need no more than a decoder name. Raw AAC frames carry
 * none, so that decoder writes an AudioSpecificConfig from the unit's codec information, and
 * restarts when this changes.
 */
#include "Codecs.h"

#include "common/libav/SoundDecoder.h"

#include <vyr/es/aac/Loas.h>
#include <vyr/foundation/bits/FieldWriter.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <algorithm>

namespace Vyr::Libav {
namespace {

/// ISO/IEC 14496-3, Table 1.19; 0 where only a program_config_element in the stream can tell.
unsigned GetChannelConfiguration(AudioCodecInfo_t const& info)
{
    using enum AudioCodecInfo_t::ChannelConfig_e;
    // With parametric stereo the core codes a single channel, whatever layout the information
    // names.
    if (info.parametricStereo)
        return 1;
    switch (info.channelConfig) {
    case Mono: return 1;
    case Stereo: return 2;
    case Front3: return 3;
    case Front3Rear1: return 4;
    case Front3Rear2: return 6;
    case Front3Rear4: return 7;
    default: return 0;
    }
}

/// Raw frames. SBR and parametric stereo are left to implicit signalling, so the rate given is the core's.
class RawAacDecoder final : public SoundDecoder<AacDecoder> {
public:
    RawAacDecoder() : SoundDecoder("aac", Codec_e::Aac) {}

    void PutAu(AudioAccessUnit const& unit) override
    {
        // The configuration is handed over when a context is set up, so a change needs a restart.
        // The new information is stored first, and the unit goes on to the base class after that.
        if (unit.GetCodecInfo() != m_Info || unit.GetCodecInfo().codec != m_Info.codec) {
            m_Info = unit.GetCodecInfo();
            Restart();
        }
        SoundDecoder::PutAu(unit);
    }

private:
    void Prepare(AVCodecContext& context, AudioCodecInfo_t const& info) override
    {
        auto const& rates = LoasFrame::SAMPLE_RATE_TABLE;
        constexpr unsigned AAC_MAIN = 1;
        constexpr unsigned AAC_LC = 2;

        // Set before the early return, so the decoder knows the rate even when no configuration
        // can be written.
        context.sample_rate = static_cast<int>(info.sampleRate);
        unsigned const channelConfiguration = GetChannelConfiguration(info);
        // The position in the table is the index that the configuration carries, so a rate that is
        // not in the table cannot be expressed here.
        auto const* const rate = std::ranges::find(rates, info.sampleRate);
        if (channelConfiguration == 0 || info.sampleRate == 0 || rate == std::end(rates))
            return;

        // ISO/IEC 14496-3, AudioSpecificConfig()
        FieldWriter writer;
        // The fields add up to 16 bits. AAC-LC with rate index 4 in stereo is 00010 0100 0010 000,
        // which makes the bytes 0x12 0x10.
        writer.Bits(info.codec == Codec_e::AacMain ? AAC_MAIN : AAC_LC, 5);
        writer.Bits(static_cast<unsigned>(rate - rates), 4);
        writer.Bits(channelConfiguration, 4);
        writer.Bits(0, 3); // frameLengthFlag, dependsOnCoreCoder, extensionFlag

        // Libav may read past the end of extradata, so zeroed padding follows it, which the size
        // leaves out. The memory must come from libav's allocator, because the context frees it.
        context.extradata = static_cast<uint8_t*>(av_mallocz(writer.GetSize() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context.extradata != nullptr) {
            std::ranges::copy(writer.View(), context.extradata);
            context.extradata_size = static_cast<int>(writer.GetSize());
        }
    }

    AudioCodecInfo_t m_Info;
};

struct AdtsSoundDecoder final : SoundDecoder<AdtsDecoder> {
    AdtsSoundDecoder() : SoundDecoder("aac", Codec_e::Adts) {}
};

struct LoasSoundDecoder final : SoundDecoder<LoasDecoder> {
    LoasSoundDecoder() : SoundDecoder("aac_latm", Codec_e::Loas) {}
};

/// This decoder takes the layer from each frame's header.
struct MpegSoundDecoder final : SoundDecoder<Mpeg2AudioDecoder> {
    MpegSoundDecoder() : SoundDecoder("mp3float", Codec_e::MpegAudio) {}
};

} // namespace

void RegisterAudioDecoders(char const* pluginName)
{
    RegisterPluginProduct<AacDecoder, RawAacDecoder>(pluginName);
    RegisterPluginProduct<AdtsDecoder, AdtsSoundDecoder>(pluginName);
    RegisterPluginProduct<LoasDecoder, LoasSoundDecoder>(pluginName);
    RegisterPluginProduct<Mpeg2AudioDecoder, MpegSoundDecoder>(pluginName);
}

} // namespace Vyr::Libav
