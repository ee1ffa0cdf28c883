#pragma once

#include <vyr/es/core/AudioDataExtractor.h>
#include <vyr/es/core/Defragmenter.h>
#include <vyr/media/burst/Smpte337Builder.h>
#include <vyr/media/codec/AudioDecoder.h>
#include <vyr/media/codec/PendingConfig.h>
#include <vyr/media/sound/SoundConverter.h>

#include <memory>

namespace Vyr {

/// Turns an audio elementary stream into sound, by default mixed down to stereo, and into SMPTE ST 337 bursts for
/// pass-through. Without a codec, or without its decoder's plug-in, input is dropped.
///
/// SetCodec may be called from any thread and from a subscriber; the rest from one thread at a time. With the supplied
/// plug-ins subscribers run inside the calls that feed, configure, drain or destroy the chain.
class VYR_API AudioDecodeChain : Qen::CUncopyable {
public:
    using Codec_e = AudioCodecInfo_t::Codec_e;

    /// The dynamic range control of AC-3 and E-AC-3.
    enum class OperationalMode_e : uint32_t { Line = 1, Rf, Uncompressed, HalfLine };
    /// The chain makes the same Lo/Ro mix for the first three. An AC-4 decoder also gets 7 and 8 as they are.
    enum class Downmix_e : uint32_t { Auto = 1, LtRt, LoRo, FirstChannel, LeftSide, RightSide };
    enum class ProcessingMode_e : uint32_t { AllChannels, Downmix };
    /// These two are the AC-4 decoder's to interpret: 0 or 1, and 0 to 3.
    enum class PresentationSelectionMode_e : uint32_t { Default = 1 };
    enum class DecodingAudio_e : uint32_t { Default = 1 };

    /// The numbered fields and the flags go to the decoder: see Eac3Decoder::Config_t and Ac4Decoder::Config_t.
    struct AudioConfig_t {
        OperationalMode_e operationalMode = OperationalMode_e::Line;
        uint32_t ac4Param1 = 0;
        uint8_t decoderFlag = 0;
        uint32_t ac4Param2 = 0;
        Downmix_e downmix = Downmix_e::Auto;
        ProcessingMode_e processingMode = ProcessingMode_e::Downmix;
        PresentationSelectionMode_e presentationSelectionMode = PresentationSelectionMode_e::Default;
        uint32_t ac4Param3 = 0;
        DecodingAudio_e decodingAudio = DecodingAudio_e::Default;
        uint8_t ac4Flag = 1;
        bool resampleTo48k = false;
    };

    using SoundListener = AudioDecoder::Listener;
    using BurstListener = Qen::CFunctor<void(Smpte337Burst const&)>;
    using InfoListener = AudioDataExtractor::InfoListener;
    using BitrateListener = AudioDataExtractor::BitrateListener;
    using CodecListener = AudioDecoder::CodecListener;

    AudioDecodeChain();
    /// Drains the decoder into the subscribers.
    ~AudioDecodeChain();

    /// Takes effect at the start of the next Put call, which drains the old decoder first.
    void SetCodec(Codec_e codec) { m_Requested.Request(codec); }
    /// Takes effect at once, and is kept for later codecs. False when the codec's decoder needs it but is missing.
    /// Not for a subscriber of the sound to call: it replaces the stages that are delivering.
    bool ConfigureAudio(AudioConfig_t const& config);

    /// Raw AAC comes in AacFragments.
    void PutFragment(Fragment const& fragment);
    /// The unit must be of the class that the codec's defragmenter makes.
    void PutAccessUnit(AccessUnit const& unit);
    /// Delivers the frame that the defragmenter holds, as at the end of the stream, and then what the decoder holds.
    void Drain();

    void SubscribeSound(SoundListener const& listener) { m_Sounds.Subscribe(listener); }
    void UnsubscribeSound(SoundListener const& listener) { m_Sounds.Unsubscribe(listener); }
    /// There are no bursts of raw AAC.
    void SubscribePassThru(BurstListener const& listener) { m_Bursts.Subscribe(listener); }
    void UnsubscribePassThru(BurstListener const& listener) { m_Bursts.Unsubscribe(listener); }
    void SubscribeInfo(InfoListener const& listener) { m_Infos.Subscribe(listener); }
    void UnsubscribeInfo(InfoListener const& listener) { m_Infos.Unsubscribe(listener); }
    void SubscribeAudioBitrate(BitrateListener const& listener) { m_Bitrates.Subscribe(listener); }
    void UnsubscribeAudioBitrate(BitrateListener const& listener) { m_Bitrates.Unsubscribe(listener); }
    void SubscribeDecodedCodec(CodecListener const& listener) { m_DecodedCodecs.Subscribe(listener); }
    void UnsubscribeDecodedCodec(CodecListener const& listener) { m_DecodedCodecs.Unsubscribe(listener); }

private:
    void Reconfigure();
    void SetupCodec();
    void TearDownCodec();
    void ConnectCodecPaths();
    void DisconnectCodecPaths();
    bool ConfigureDecoder();
    void ConfigureConverter();

    void ReceiveSound(Sound const& sound) { m_Sounds(sound); }
    void ReceiveBurst(Smpte337Burst const& burst) { m_Bursts(burst); }
    void ReceiveInfo(AudioCodecInfo_t const& info) { m_Infos(info); }
    void ReceiveBitrate(uint64_t bitsPerSecond) { m_Bitrates(bitsPerSecond); }
    void ReceiveDecodedCodec(Codec_e codec) { m_DecodedCodecs(codec); }

    Codec_e m_Codec = Codec_e::NotSet;
    PendingConfig<Codec_e> m_Requested;
    AudioConfig_t m_Config;

    Qen::CDelegate<void(Sound const&)> m_Sounds;
    Qen::CDelegate<void(Smpte337Burst const&)> m_Bursts;
    Qen::CDelegate<void(AudioCodecInfo_t const&)> m_Infos;
    Qen::CDelegate<void(uint64_t)> m_Bitrates;
    Qen::CDelegate<void(Codec_e)> m_DecodedCodecs;

    Smpte337Builder m_Builder;
    SoundConverter m_Converter;

    // All three or none.
    std::unique_ptr<AudioDefragmenter> m_Defragmenter;
    std::unique_ptr<AudioDataExtractor> m_Extractor;
    std::unique_ptr<AudioDecoder> m_Decoder;
};

/// The chain's settings as the decoders and the sound converter number them. An unknown value gives the default.
VYR_API uint32_t TranslateToEac3(AudioDecodeChain::OperationalMode_e mode);
VYR_API uint32_t TranslateToEac3(AudioDecodeChain::Downmix_e downmix);
VYR_API uint32_t TranslateToEac3(AudioDecodeChain::ProcessingMode_e mode);
VYR_API uint32_t TranslateToAc4(AudioDecodeChain::Downmix_e downmix);
VYR_API uint32_t TranslateToAc4(AudioDecodeChain::ProcessingMode_e mode);
VYR_API uint32_t TranslateToAc4(AudioDecodeChain::PresentationSelectionMode_e mode);
VYR_API uint32_t TranslateToAc4(AudioDecodeChain::DecodingAudio_e audio);
VYR_API SoundProcessor::MixMode_e TranslateToSoundProcessor(AudioDecodeChain::Downmix_e downmix);

} // namespace Vyr
