/*
 * Decodes AC-3 and E-AC-3 with libav's E-AC-3 decoder and maps the product's operational mode to
 * its dynamic range options. The configuration is kept, so that Prepare can apply it both to a new
 * context and, through Configure, to one already in use.
 */
#include "common/libav/SoundDecoder.h"

#include <vyr/foundation/plugin/PluginEntry.h>

extern "C" {
#include <libavutil/opt.h>
}

namespace Vyr::Libav {
namespace {

class Eac3SoundDecoder final : public SoundDecoder<Eac3Decoder> {
public:
    Eac3SoundDecoder() : SoundDecoder("eac3", Codec_e::Eac3) {}

    void Configure(Config_t const& config) override
    {
        m_Config = config;
        // The decoder reads these options for each frame, so a change needs no gap.
        if (AVCodecContext* const context = FindContext())
            Prepare(*context, {});
    }

private:
    enum Mode_e : uint32_t { LINE, RF, UNCOMPRESSED, HALF };

    void Prepare(AVCodecContext& context, AudioCodecInfo_t const&) override
    {
        constexpr int DIALOGUE_LEVEL = -31;
        uint32_t const mode = m_Config.operationalMode;
        // Line mode, and a value outside the enumeration, apply the full compression of the
        // stream; RF adds the heavy kind. A target level of 0 turns the levelling off.
        av_opt_set_double(context.priv_data, "drc_scale", mode == UNCOMPRESSED ? 0 : mode == HALF ? 0.5 : 1, 0);
        av_opt_set_int(context.priv_data, "heavy_compr", mode == RF, 0);
        av_opt_set_int(context.priv_data, "target_level", m_Config.decoderFlag != 0 ? DIALOGUE_LEVEL : 0, 0);
    }

    /// By bsid, which has the same place in both syntaxes (ATSC A/52, E.2.3.1.6).
    Codec_e IdentifyCodec(AudioAccessUnit const& unit) const override
    {
        constexpr size_t BSID_BYTE = 5;
        constexpr int LAST_AC3_BSID = 10;
        // The field is the upper five bits of the byte: 0x40 gives 8, which is AC-3, and 0x80
        // gives 16, which is E-AC-3. A unit too short to tell counts as E-AC-3.
        bool const isAc3 = unit.GetSize() > BSID_BYTE && unit.GetData()[BSID_BYTE] >> 3 <= LAST_AC3_BSID;
        return isAc3 ? Codec_e::Ac3 : Codec_e::Eac3;
    }

    Config_t m_Config;
};

} // namespace
} // namespace Vyr::Libav

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::Eac3Decoder, Vyr::Libav::Eac3SoundDecoder>("dolby-universal");
}
