#pragma once

#include <qen/Delegate.h>
#include <vyr/media/codec/AudioEncoder.h>
#include <vyr/media/codec/PendingConfig.h>
#include <vyr/media/sound/SoundConverter.h>

#include <memory>

namespace Vyr {

/// Brings sound to the configured layout and rate, encodes it with a plug-in's encoder, and measures the bitrate.
/// Without a codec, or without its plug-in, input is dropped.
///
/// Configure may be called from any thread and from a subscriber; the rest from one thread at a time. With the supplied
/// plug-ins subscribers run inside PutSound, Drain and the destructor, and may keep the units.
class VYR_API AudioEncodeChain : Qen::CUncopyable {
public:
    struct Config_t {
        /// Eac3, Aac, Adts, Loas, AacMain or Ac3Encode.
        AudioCodecInfo_t::Codec_e codec = AudioCodecInfo_t::Codec_e::NotSet;
        AudioEncoder::Config_t encoderConfig;

        bool operator==(Config_t const&) const = default;
    };

    using Listener = AudioEncoder::Listener;
    using BitrateListener = Qen::CFunctor<void(uint64_t)>;

    AudioEncodeChain();
    /// Drains the chain into its subscribers.
    ~AudioEncodeChain();

    /// The next PutSound drains the encoder and builds a new one, even for the same configuration. Always true.
    bool Configure(Config_t const& config);

    void PutSound(Sound const& sound);
    void Drain();

    void Subscribe(Listener const& listener) { m_AccessUnits.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_AccessUnits.Unsubscribe(listener); }
    /// In bits per second: with the first unit, and then for each second of sound.
    void SubscribeBitrate(BitrateListener const& listener) { m_Bitrates.Subscribe(listener); }
    void UnsubscribeBitrate(BitrateListener const& listener) { m_Bitrates.Unsubscribe(listener); }

    /// The layout in which sound is given to the encoder; stereo where sound has no such layout.
    static SoundInfo_t::ChannelConfig_e TranslateChannelConfig(AudioCodecInfo_t::ChannelConfig_e channelConfig);

private:
    void SetUpCodec(Config_t const& config);
    void TearDownCodec();
    void ReceiveAudioAu(AudioAccessUnit const& unit);

    PendingConfig<Config_t> m_Requested;
    Qen::CDelegate<void(AudioAccessUnit const&)> m_AccessUnits;
    Qen::CDelegate<void(uint64_t)> m_Bitrates;
    SoundConverter m_Converter;
    std::unique_ptr<AudioEncoder> m_Encoder;

    uint64_t m_SampleRate = 0; ///< Of the encoder that is running.
    uint64_t m_Bitrate = 0;
    uint64_t m_SampleSum = 0;
    uint64_t m_ByteSum = 0;
};

} // namespace Vyr
