/*
 * Owns at most one encoder and forwards pictures, Cc packets and control calls to it. PutPicture
 * is where the encoder comes about: a waiting configuration request, or a picture whose info
 * differs from m_Format, replaces the old one. While m_Encoder is null, the calls that would
 * forward to it pass nothing on.
 */
#include <vyr/media/codec/VideoEncodeChain.h>

#include "media/codec/Products.h"

namespace Vyr {
namespace {

// A codec without a case here gives null, which SetUpCodec and the forwarding methods have to
// expect.
std::unique_ptr<VideoEncoder> MakeEncoder(VideoEncodeChain::Codec_e codec)
{
    using enum VideoEncodeChain::Codec_e;
    switch (codec) {
    case Avc: return ObtainProduct<AvcEncoder>("ffmpeg", "H.264/AVC encoder");
    case Jpeg: return ObtainProduct<JpegEncoder>("ffmpeg", "JPEG encoder");
    case Mpeg2: return ObtainProduct<Mpeg2VideoEncoder>("ffmpeg", "Mpeg2Video encoder");
    default: return nullptr;
    }
}

} // namespace

bool VideoEncodeChain::Config_t::operator==(Config_t const& other) const
{
    return codec == other.codec && encoderParam1 == other.encoderParam1 && encoderParam2 == other.encoderParam2 &&
           encoderParam3 == other.encoderParam3 && encoderParam4 == other.encoderParam4 &&
           encoderFlag == other.encoderFlag && encoderParam5 == other.encoderParam5;
}

VideoEncodeChain::~VideoEncodeChain()
{
    TearDownCodec();
}

VideoEncoder::VideoEncoderConfig_t VideoEncodeChain::GetCodecConfiguration() const
{
    VideoEncoder::VideoEncoderConfig_t config;
    config.encoderParam1 = m_Config.encoderParam1;
    config.encoderParam2 = m_Config.encoderParam2;
    config.encoderParam3 = m_Config.encoderParam3;
    config.encoderParam4 = static_cast<uint32_t>(m_Config.encoderParam4);
    config.encoderFlag = m_Config.encoderFlag;
    config.encoderParam5 = m_Config.encoderParam5;
    config.encoderParam6 = m_Config.encoderParam6;
    config.encoderParam7 = m_Config.encoderParam7;
    return config;
}

void VideoEncodeChain::PutPicture(Picture const& picture)
{
    // A request waits until the next picture, so the codec changes between two pictures and not
    // within one.
    std::optional<Config_t> const requested = m_Requested.Take();
    if (requested || *picture.GetInfo() != m_Format) {
        TearDownCodec();
        // Has to be stored, or the comparison above would rebuild the encoder for each picture
        // that follows.
        m_Format = *picture.GetInfo();
        // Without a request only the picture's info has changed, so the previous settings stay in
        // force.
        m_Config = requested.value_or(m_Config);
        SetUpCodec();
    }
    if (m_Encoder)
        m_Encoder->PutPicture(picture);
}

void VideoEncodeChain::ReceiveCc(CcPacket_t const& packet)
{
    if (m_Encoder)
        m_Encoder->PutCc(packet);
}

void VideoEncodeChain::Start()
{
    if (m_Encoder)
        m_Encoder->Start();
}

void VideoEncodeChain::Drain()
{
    if (m_Encoder)
        m_Encoder->Drain();
}

void VideoEncodeChain::AllowInputBlocking(bool allow)
{
    // Remembered even without an encoder, because SetUpCodec hands the value to each new one.
    m_AllowInputBlocking = allow;
    if (m_Encoder)
        m_Encoder->AllowInputBlocking(allow);
}

void VideoEncodeChain::SetUpCodec()
{
    m_Encoder = MakeEncoder(m_Config.codec);
    if (!m_Encoder)
        return;
    m_Encoder->Subscribe({this, &VideoEncodeChain::ReceiveAccessUnit});
    m_Encoder->SubscribeDelay({this, &VideoEncodeChain::ReceiveDelay});
    m_Encoder->Configure(GetCodecConfiguration());
    m_Encoder->AllowInputBlocking(m_AllowInputBlocking);
}

void VideoEncodeChain::TearDownCodec()
{
    if (!m_Encoder)
        return;
    m_Encoder->Unsubscribe({this, &VideoEncodeChain::ReceiveAccessUnit});
    m_Encoder->UnsubscribeDelay({this, &VideoEncodeChain::ReceiveDelay});
    m_Encoder->Drain();
    m_Encoder.reset();
}

} // namespace Vyr
