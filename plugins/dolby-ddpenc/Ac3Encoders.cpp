/*
 * Supplies the AC-3 and E-AC-3 encoder products from one SoundEncoder subclass, which picks
 * libav's encoder by the codec it is constructed with. The base class does the framing and
 * delivery; the code here chooses the channel mask and turns the generic encoder parameters into
 * libav's options before the encoder opens.
 */
#include "common/libav/SoundEncoder.h"

#include <vyr/foundation/plugin/PluginEntry.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace Vyr::Libav {
namespace {

using Codec_e = AudioCodecInfo_t::Codec_e;

class Ac3SoundEncoder final : public SoundEncoder {
public:
    explicit Ac3SoundEncoder(Codec_e codec) : SoundEncoder(codec == Codec_e::Eac3 ? "eac3" : "ac3", codec) {}

private:
    uint64_t ChooseChannels(SoundInfo_t::ChannelConfig_e layout) const override
    {
        using enum SoundInfo_t::ChannelConfig_e;
        // Front3Rear2 is the one layout here whose mask has a low-frequency channel. Layouts that
        // are not listed give 0, which refuses the sound.
        switch (layout) {
        case Mono: return AV_CH_LAYOUT_MONO;
        case Stereo: return AV_CH_LAYOUT_STEREO;
        case Front3: return AV_CH_LAYOUT_SURROUND;
        case Front2Rear1: return AV_CH_LAYOUT_2_1;
        case Front3Rear1: return AV_CH_LAYOUT_4POINT0;
        case Front2Rear2: return AV_CH_LAYOUT_2_2;
        case Front3Rear2: return AV_CH_LAYOUT_5POINT1;
        default: return 0;
        }
    }

    void Prepare(AVCodecContext& context, Config_t const& config) override
    {
        constexpr uint32_t QUIETEST_DIALOGUE = 31;
        constexpr uint32_t BSMOD_MASK = 7;
        auto const set = [&](char const* name, int64_t value) { av_opt_set_int(context.priv_data, name, value, 0); };

        // A parameter of 0 counts as not set and becomes 31. The option takes the level in
        // negative decibels: 27 gives -27, and 40 is cut to -31.
        uint32_t const dialnorm = config.encoderParam2 != 0 ? config.encoderParam2 : QUIETEST_DIALOGUE;
        set("dialnorm", -int64_t{std::min(dialnorm, QUIETEST_DIALOGUE)});
        // The mask keeps the value within the three bits of the field. The test that follows needs
        // the context's channel layout to be set already.
        context.audio_service_type = static_cast<AVAudioServiceType>(config.encoderParam3 & BSMOD_MASK);
        // One code means a voice-over in mono, and karaoke otherwise (ATSC A/52, Table 5.7).
        if (context.audio_service_type == AV_AUDIO_SERVICE_TYPE_VOICE_OVER && context.ch_layout.nb_channels > 1)
            context.audio_service_type = AV_AUDIO_SERVICE_TYPE_KARAOKE;
        // Mixing level and room type go together, and are left alone when the level is 0. A level
        // of 60 is raised to 80, and a room type above 2 becomes 0.
        if (config.encoderParam4 != 0) {
            set("mixing_level", std::clamp(config.encoderParam4, 80U, 111U));
            set("room_type", config.encoderParam5 <= 2 ? config.encoderParam5 : 0);
        }
        set("copyright", config.encoderFlag1);
        set("original", config.encoderFlag2);
    }
};

} // namespace
} // namespace Vyr::Libav

void InitializePlugin()
{
    using namespace Vyr;
    using namespace Vyr::Libav;
    char const* const name = "dolby-ddpenc";
    RegisterPluginProduct<Ac3Encoder, SoundEncoderProduct<Ac3Encoder, Ac3SoundEncoder, Codec_e::Ac3Encode>>(name);
    RegisterPluginProduct<Eac3Encoder, SoundEncoderProduct<Eac3Encoder, Ac3SoundEncoder, Codec_e::Eac3>>(name);
}
