#pragma once

#include <qen/Delegate.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/media/sound/Sound.h>

namespace Vyr {

/// A plug-in's audio decoder. One thread drives it at a time; it may call its subscribers there or on a thread of its
/// own. It goes on working after Drain.
class VYR_API AudioDecoder : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Sound const&)>;
    using CodecListener = Qen::CFunctor<void(AudioCodecInfo_t::Codec_e)>;
    using ResetListener = Qen::CFunctor<void(bool)>;

    virtual ~AudioDecoder();

    /// The unit's bytes need not outlive the call.
    virtual void PutAu(AudioAccessUnit const& unit) = 0;
    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);
    /// The codec that the stream turns out to be, reported when it is first known and when it changes.
    virtual void SubscribeDecodedCodec(CodecListener const& listener) = 0;
    virtual void UnsubscribeDecodedCodec(CodecListener const& listener) = 0;
    /// Delivers what the decoder still holds.
    virtual void Drain() = 0;
    /// A decoder that finds its units wrongly cut may call these with true. By default they are not even kept.
    virtual void SubscribeResetDefragmenter(ResetListener const& listener);
    virtual void UnsubscribeResetDefragmenter(ResetListener const& listener);

protected:
    void Publish(Sound const& sound) const { m_Listeners(sound); }

private:
    Qen::CDelegate<void(Sound const&)> m_Listeners;
};

/// Raw AAC frames, whose parameters come with each unit. From the plug-in "ffmpeg", like the next three.
class VYR_API AacDecoder : public AudioDecoder {};
class VYR_API AdtsDecoder : public AudioDecoder {};
class VYR_API LoasDecoder : public AudioDecoder {};
/// MPEG-1 and MPEG-2 audio, layers I to III.
class VYR_API Mpeg2AudioDecoder : public AudioDecoder {};

/// AC-3 and E-AC-3, from the plug-in "dolby-universal".
class VYR_API Eac3Decoder : public AudioDecoder {
public:
    struct Config_t {
        /// Dynamic range control: 0 line mode, 1 RF mode, 2 none, 3 line mode at half strength.
        uint32_t operationalMode = 0;
        uint8_t decoderFlag = 0; ///< Non-zero brings dialogue to -31 dBFS, by the stream's dialnorm.
        /// The down-mix that the chain makes when processingMode is 1. The supplied decoder leaves it to the chain.
        uint32_t downmix = 1;
        uint32_t processingMode = 1;
    };

    virtual void Configure(Config_t const& config) = 0;
};

/// From the plug-in "dolby-ac4", which is not supplied, and which gives the settings their meaning.
class VYR_API Ac4Decoder : public AudioDecoder {
public:
    struct Config_t {
        uint32_t ac4Param1 = 0;
        uint8_t decoderFlag = 0;
        uint32_t ac4Param2 = 0;
        uint8_t ac4Flag = 1;
        uint32_t downmix = 1;
        uint32_t processingMode = 1;
        uint32_t presentationSelectionMode = 1;
        uint32_t ac4Param3 = 0;
        uint32_t decodingAudio = 1;
    };

    virtual void Configure(Config_t const& config) = 0;
    /// What the data extractor has found out about the stream.
    virtual void ReceiveInfo(AudioCodecInfo_t const& info) = 0;
};

/// PCM and SMPTE ST 337 data in SMPTE ST 302, from the plug-in "lpcm-universal".
class VYR_API Smpte302Decoder : public AudioDecoder {
public:
    using AccessUnitListener = Qen::CFunctor<void(AudioAccessUnit const&)>;
    using BitDepthListener = Qen::CFunctor<void(AudioCodecInfo_t::AudioBitsPerSample_e const&)>;

    /// The units from which bursts are to be built.
    virtual void SubscribeAccessUnit(AccessUnitListener const& listener) = 0;
    virtual void UnsubscribeAccessUnit(AccessUnitListener const& listener) = 0;
    /// The sample width that the data extractor is to report.
    virtual void SubscribeBitDepth(BitDepthListener const& listener) = 0;
    virtual void UnsubscribeBitDepth(BitDepthListener const& listener) = 0;
};

} // namespace Vyr
