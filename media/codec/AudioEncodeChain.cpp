/*
 * Converts sound to the format an encoder wants, encodes it, and hands on the access units
 * together with a measured bitrate. Configure only leaves a request; the next PutSound takes it
 * up, finishing the old encoder before the new one is made. Sound flows through the converter into
 * the encoder, whose units come back to this class for counting.
 */
#include <vyr/media/codec/AudioEncodeChain.h>

#include "media/codec/Products.h"

#include <vyr/foundation/stats/Math.h>

namespace Vyr {
namespace {

std::unique_ptr<AudioEncoder> MakeEncoder(AudioCodecInfo_t::Codec_e codec)
{
    using enum AudioCodecInfo_t::Codec_e;
    switch (codec) {
    case Eac3: return ObtainProduct<Eac3Encoder>("dolby-ddpenc", "EAC3 encoder");
    case Aac: return ObtainProduct<AacEncoder>("ffmpeg", "Aac encoder");
    case Adts: return ObtainProduct<AdtsEncoder>("ffmpeg", "AacAdts encoder");
    case Loas: return ObtainProduct<LoasEncoder>("ffmpeg", "Loas encoder");
    case AacMain: return ObtainProduct<AacMainEncoder>("ffmpeg", "AacMain encoder");
    case Ac3Encode: return ObtainProduct<Ac3Encoder>("dolby-ddpenc", "AC3 encoder");
    default: return nullptr;
    }
}

} // namespace

AudioEncodeChain::AudioEncodeChain()
{
    // A default configuration is requested at once, so the first PutSound sets up the converter
    // even if Configure was never called.
    m_Requested.Request({});
}

AudioEncodeChain::~AudioEncodeChain()
{
    TearDownCodec();
}

bool AudioEncodeChain::Configure(Config_t const& config)
{
    m_Requested.Request(config);
    return true;
}

void AudioEncodeChain::PutSound(Sound const& sound)
{
    if (std::optional<Config_t> const requested = m_Requested.Take()) {
        TearDownCodec();
        SetUpCodec(*requested);
    }
    m_Converter.PutSound(sound);
}

void AudioEncodeChain::Drain()
{
    if (!m_Encoder)
        return;
    // The converter goes first, so that any sound it still holds reaches the encoder before that
    // is drained.
    m_Converter.Drain();
    m_Encoder->Drain();
}

SoundInfo_t::ChannelConfig_e AudioEncodeChain::TranslateChannelConfig(AudioCodecInfo_t::ChannelConfig_e channelConfig)
{
    using Coded = AudioCodecInfo_t::ChannelConfig_e;
    using enum SoundInfo_t::ChannelConfig_e;
    switch (channelConfig) {
    case Coded::Mono: return Mono;
    case Coded::Front3: return Front3;
    case Coded::Front2Rear1: return Front2Rear1;
    case Coded::Front3Rear1: return Front3Rear1;
    case Coded::Front2Rear2: return Front2Rear2;
    case Coded::Front3Rear2: return Front3Rear2;
    case Coded::Front3Rear4: return Front3Rear4;
    case Coded::TwoPairs: return TwoPairs;
    case Coded::ThreePairs: return ThreePairs;
    case Coded::FourPairs: return FourPairs;
    // Layouts not listed above are encoded as stereo.
    default: return Stereo;
    }
}

void AudioEncodeChain::SetUpCodec(Config_t const& config)
{
    m_Encoder = MakeEncoder(config.codec);
    m_SampleRate = config.encoderConfig.sampleRate;
    // Done even when there is no encoder, because PutSound feeds the converter in either case.
    m_Converter.ConfigureOutput({.convertChannels = true,
                                 .convertSampleRate = true,
                                 .channelConfig = TranslateChannelConfig(config.encoderConfig.channelConfig),
                                 .sampleRate = m_SampleRate});
    if (!m_Encoder)
        return;
    // The encoder gets its listener and its configuration before the converter is connected, so no
    // sound comes too early.
    m_Encoder->Subscribe({this, &AudioEncodeChain::ReceiveAudioAu});
    m_Encoder->Configure(config.encoderConfig);
    m_Converter.Subscribe({m_Encoder.get(), &AudioEncoder::PutSound});
}

void AudioEncodeChain::TearDownCodec()
{
    if (!m_Encoder)
        return;
    // Must come before the links are cut, or the last units would not reach the listeners.
    Drain();
    m_Converter.Unsubscribe({m_Encoder.get(), &AudioEncoder::PutSound});
    m_Encoder->Unsubscribe({this, &AudioEncodeChain::ReceiveAudioAu});
    m_Encoder.reset();
}

void AudioEncodeChain::ReceiveAudioAu(AudioAccessUnit const& unit)
{
    m_SampleSum += unit.GetSampleCount();
    m_ByteSum += unit.GetSize();
    // The first unit with samples gives a bitrate at once; later ones wait for more than a second
    // of audio. At 48000 Hz and 1024 samples a unit that is 47 units, 48128 samples. With 512
    // bytes each they make 192512 bits, so 192000 bit/s. The test for 0 protects the division.
    if ((m_Bitrate == 0 || m_SampleSum > m_SampleRate) && m_SampleSum != 0) {
        m_Bitrate = Math::Scale(m_ByteSum * 8, m_SampleRate, m_SampleSum);
        m_SampleSum = m_ByteSum = 0;
        m_Bitrates(m_Bitrate);
    }
    m_AccessUnits(unit);
}

} // namespace Vyr
