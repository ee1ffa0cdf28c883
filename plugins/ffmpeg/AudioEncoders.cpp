/*
 * Registers four AAC encoder products on libav's AAC encoder. The base class encodes, and Pack
 * decides the form of each unit: raw frames go through the base's Pack, while ADTS and LOAS frames
 * pass through a libavformat muxer that writes to memory. That muxer is made at the first packet
 * after each Prepare, since it copies its parameters from the opened encoder.
 */
#include "Codecs.h"

#include "common/libav/SoundEncoder.h"

#include <vyr/foundation/plugin/PluginFactory.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace Vyr::Libav {
namespace {

using Codec_e = AudioCodecInfo_t::Codec_e;

/// Puts raw AAC frames into a transport syntax, one unit for each, with one of libavformat's muxers.
class Framer {
public:
    // Failure does not throw: m_Ready stays false and Frame returns nothing, which drops the
    // units.
    Framer(char const* muxer, AVCodecContext const& encoder)
    {
        AVFormatContext* context = nullptr;
        if (!Succeeded(avformat_alloc_output_context2(&context, nullptr, muxer, nullptr), muxer))
            return;
        m_Context.reset(context);
        // LATM repeats its configuration in every frame, so that a receiver can join anywhere. ADTS has no such option.
        av_opt_set_int(context->priv_data, "smc-interval", 1, 0);
        AVStream* const stream = avformat_new_stream(context, nullptr);
        if (stream != nullptr && Succeeded(avcodec_parameters_from_context(stream->codecpar, &encoder), muxer)) {
            stream->time_base = encoder.time_base;
            // The muxer needs somewhere to write its header, but the captured bytes are dropped,
            // as units are to hold frames alone.
            Capture([&] {
                int const result = avformat_write_header(context, nullptr);
                m_Ready = result >= 0;
                return result;
            });
        }
    }

    ByteSlice Frame(AVPacket& packet)
    {
        return m_Ready ? Capture([&] { return av_write_frame(m_Context.get(), &packet); }) : ByteSlice();
    }

private:
    /// What the muxer writes during the call; nothing when that fails.
    template <typename Write>
    ByteSlice Capture(Write const& write)
    {
        if (!Succeeded(avio_open_dyn_buf(&m_Context->pb), m_Context->oformat->name))
            return {};
        bool const written = Succeeded(write(), m_Context->oformat->name);
        uint8_t* bytes = nullptr;
        // The buffer is closed even when the write failed, or it would leak. Clearing pb in the
        // same step leaves the context no pointer to it.
        auto const size = static_cast<size_t>(avio_close_dyn_buf(std::exchange(m_Context->pb, nullptr), &bytes));
        std::unique_ptr<uint8_t, decltype(&av_free)> const owner(bytes, &av_free);
        // The slice gets a copy, as the owner frees libav's buffer on return.
        return written && bytes != nullptr ? ByteSlice::CopyOf({bytes, size}) : ByteSlice();
    }

    std::unique_ptr<AVFormatContext, decltype(&avformat_free_context)> m_Context{nullptr, &avformat_free_context};
    bool m_Ready = false;
};

class AacSoundEncoder final : public SoundEncoder {
public:
    explicit AacSoundEncoder(Codec_e codec) : SoundEncoder("aac", codec), m_Codec(codec) {}

private:
    /// A layout without a channelConfiguration of its own travels with a silent centre.
    uint64_t ChooseChannels(SoundInfo_t::ChannelConfig_e layout) const override
    {
        using enum SoundInfo_t::ChannelConfig_e;
        // Front2Rear1 is sent as 4.0 and Front2Rear2 as 5.0, where FindPlane gives -1 for the
        // centre. The back channels of the 5.x masks still find the surround planes, because
        // GetSpeaker treats a back pair without sides as surround.
        switch (layout) {
        case Mono: return AV_CH_LAYOUT_MONO;
        case Stereo: return AV_CH_LAYOUT_STEREO;
        case Front3: return AV_CH_LAYOUT_SURROUND;
        case Front2Rear1:
        case Front3Rear1: return AV_CH_LAYOUT_4POINT0;
        case Front2Rear2: return AV_CH_LAYOUT_5POINT0_BACK;
        case Front3Rear2: return AV_CH_LAYOUT_5POINT1_BACK;
        case Front3Rear4: return AV_CH_LAYOUT_7POINT1;
        default: return 0;
        }
    }

    void Prepare(AVCodecContext& context, Config_t const&) override
    {
        context.profile = m_Codec == Codec_e::AacMain ? FF_PROFILE_AAC_MAIN : FF_PROFILE_AAC_LOW;
        context.flags |= AV_CODEC_FLAG_BITEXACT; // keeps the encoder's name out of the stream
        // A framer holds the parameters of the encoder it was made from, so it must not outlive a
        // new opening.
        m_Framer.reset();
    }

    ByteSlice Pack(AVCodecContext const& context, AVPacket& packet) override
    {
        if (m_Codec != Codec_e::Adts && m_Codec != Codec_e::Loas)
            return SoundEncoder::Pack(context, packet);
        // Made here and not in Prepare, where the encoder is not open yet and its parameters are
        // incomplete.
        if (!m_Framer)
            m_Framer.emplace(m_Codec == Codec_e::Adts ? "adts" : "latm", context);
        return m_Framer->Frame(packet);
    }

    Codec_e m_Codec;
    std::optional<Framer> m_Framer;
};

// The codec is both part of the product's type and the argument its encoder is constructed with.
template <typename Product, Codec_e CODEC>
void Register(char const* pluginName)
{
    RegisterPluginProduct<Product, SoundEncoderProduct<Product, AacSoundEncoder, CODEC>>(pluginName);
}

} // namespace

void RegisterAudioEncoders(char const* pluginName)
{
    Register<AacEncoder, Codec_e::Aac>(pluginName);
    Register<AacMainEncoder, Codec_e::AacMain>(pluginName);
    Register<AdtsEncoder, Codec_e::Adts>(pluginName);
    Register<LoasEncoder, Codec_e::Loas>(pluginName);
}

} // namespace Vyr::Libav
