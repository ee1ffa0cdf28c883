/*
 * Adapts libav's H.264, MPEG-2 and JPEG encoders to the product interfaces and registers them. A
 * constant for each codec names the libav encoder, the pixel formats and the function that turns
 * numbered configuration parameters into encoder settings. A product owns one PictureEncoder built
 * from that constant and forwards its work to it. A numbered parameter of 0 stands for the
 * default, and for H.264 and MPEG-2 a bit rate of 0 selects coding by quality.
 */
#include "Codecs.h"
#include "PictureEncoder.h"

#include <vyr/foundation/plugin/PluginFactory.h>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>

namespace Vyr::Libav {
namespace {

using Config_t = PictureEncoder::Config_t;

/// A parameter within its limit, or the default for 0.
int Setting(uint64_t parameter, int64_t fallback, int limit)
{
    // The fallback is limited too. It must not be negative, since as an unsigned value it would be
    // huge and come out as the limit. With a fallback of 25 and a limit of 600, 0 gives 25 and
    // 1000 gives 600.
    return static_cast<int>(std::min<uint64_t>(parameter != 0 ? parameter : fallback, limit));
}

/// What H.264 and MPEG-2 have in common.
void PrepareMovingPictures(AVCodecContext& context, Config_t const& config)
{
    constexpr int MAX_GOP = 600;
    constexpr int MAX_B_PICTURES = 16;
    constexpr int MAX_THREADS = 32;

    // 30000/1001 rounds to 30. A rate such as 1/4 rounds to 0, and the lower bound of 1 keeps that
    // out of the division below.
    int64_t const picturesPerSecond = std::max<int64_t>(1, av_rescale(context.framerate.num, 1, context.framerate.den));
    // By default a group of pictures lasts about one second.
    context.gop_size = Setting(config.encoderParam2, picturesPerSecond, MAX_GOP);
    context.max_b_frames = Setting(config.encoderParam3, 0, MAX_B_PICTURES);
    context.thread_count = Setting(config.encoderParam7, 0, MAX_THREADS);
    // Any value but unknown turns the interlaced tools on, so the field order must be settled
    // before this runs.
    if (context.field_order != AV_FIELD_UNKNOWN)
        context.flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    if (config.encoderParam1 != 0) {
        context.bit_rate = context.rc_max_rate = Setting(config.encoderParam1, 0, INT_MAX);
        // At 8 Mbit/s and 25 pictures per second the buffer defaults to half a second, 4 Mbit, as
        // two pictures make only 640 kbit. Below 4 pictures per second two pictures are the larger
        // amount and decide.
        int64_t const twoPictures = 2 * context.bit_rate / picturesPerSecond;
        context.rc_buffer_size = Setting(config.encoderParam4, std::max(context.bit_rate / 2, twoPictures), INT_MAX);
    }
}

void PrepareQuantiser(AVCodecContext& context, Config_t const& config)
{
    context.flags |= AV_CODEC_FLAG_QSCALE;
    // libav's default minimum is 2, which would keep a requested quantiser of 1 out of reach.
    context.qmin = 1;
    // libav expects the quality in lambda units, hence the factor. The quantiser runs from 1, the
    // finest, to 31.
    context.global_quality = FF_QP2LAMBDA * Setting(config.encoderParam5, 3, 31);
}

void PrepareAvc(AVCodecContext& context, Config_t const& config)
{
    constexpr char const* PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                       "medium",    "slow",      "slower",   "veryslow"};
    PrepareMovingPictures(context, config);
    // The parameter counts presets from 1: 0 falls back to 3 and picks "veryfast", and 9 or more
    // picks "veryslow". Setting cannot return 0 here, so the index stays in range.
    av_opt_set(context.priv_data, "preset", PRESETS[Setting(config.encoderParam6, 3, std::size(PRESETS)) - 1], 0);
    av_opt_set_int(context.priv_data, "aud", 1, 0); // ITU-T H.222.0 demands delimiters
    if (config.encoderFlag != 0)
        av_opt_set(context.priv_data, "tune", "zerolatency", 0);
    // The rate factor applies only without a bit rate, as the two are rival ways of rate control.
    if (config.encoderParam1 == 0)
        av_opt_set_double(context.priv_data, "crf", Setting(config.encoderParam5, 23, 51), 0);
}

void PrepareMpeg2(AVCodecContext& context, Config_t const& config)
{
    PrepareMovingPictures(context, config);
    if (config.encoderParam1 == 0)
        PrepareQuantiser(context, config);
}

// AV_PIX_FMT_NONE ends each of these lists and must stay last.
constexpr AVPixelFormat AVC_FORMATS[] = {AV_PIX_FMT_YUV420P,   AV_PIX_FMT_YUV422P,   AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_YUVJ420P,  AV_PIX_FMT_YUVJ422P,  AV_PIX_FMT_YUVJ444P,
                                         AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_NONE};
constexpr AVPixelFormat MPEG2_FORMATS[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
constexpr AVPixelFormat JPEG_FORMATS[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                          AV_PIX_FMT_NONE};

constexpr PictureEncoder::Codec_t AVC{"libx264", AVC_FORMATS, &PrepareAvc};
constexpr PictureEncoder::Codec_t MPEG2{"mpeg2video", MPEG2_FORMATS, &PrepareMpeg2};
/// JPEG has one colour matrix, whatever the size (ITU-T T.871, clause 7).
constexpr PictureEncoder::Codec_t JPEG{"mjpeg", JPEG_FORMATS, &PrepareQuantiser, FormatConverter::Matrix_e::Bt601};

// CODEC is a reference, so it must name a constant with static storage, as those above do.
template <typename Product, PictureEncoder::Codec_t const& CODEC>
class PictureEncoderProduct final : public Product {
public:
    void Configure(Config_t const& config) override { m_Encoder.Configure(config); }
    void PutPicture(Picture const& picture) override { m_Encoder.PutPicture(picture); }
    void PutCc(CcPacket_t const& packet) override { m_Encoder.PutCc(packet); }
    void Subscribe(VideoEncoder::Listener const& listener) override { m_Encoder.Subscribe(listener); }
    void Unsubscribe(VideoEncoder::Listener const& listener) override { m_Encoder.Unsubscribe(listener); }
    void SubscribeDelay(VideoEncoder::DelayListener const& listener) override { m_Encoder.SubscribeDelay(listener); }
    void UnsubscribeDelay(VideoEncoder::DelayListener const& listener) override
    {
        m_Encoder.UnsubscribeDelay(listener);
    }
    void Drain() override { m_Encoder.Drain(); }

    /// There is neither a thread to start nor a queue to wait for.
    void Start() override {}
    void AllowInputBlocking(bool) override {}

private:
    PictureEncoder m_Encoder{CODEC};
};

} // namespace

void RegisterVideoEncoders(char const* pluginName)
{
    RegisterPluginProduct<AvcEncoder, PictureEncoderProduct<AvcEncoder, AVC>>(pluginName);
    RegisterPluginProduct<Mpeg2VideoEncoder, PictureEncoderProduct<Mpeg2VideoEncoder, MPEG2>>(pluginName);
    RegisterPluginProduct<JpegEncoder, PictureEncoderProduct<JpegEncoder, JPEG>>(pluginName);
}

} // namespace Vyr::Libav
