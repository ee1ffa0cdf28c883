#pragma once

#include "common/libav/Codec.h"

#include <qen/Delegate.h>
#include <vyr/media/codec/AudioEncoder.h>

#include <deque>
#include <optional>

namespace Vyr::Libav {

/// Encodes sound with one of libav's encoders, which opens for the format of the first sound and again when that
/// changes. Cuts the sound into the codec's frames, and delivers inside PutSound.
///
/// A unit has the time of the first sample that it decodes to, so the first lies the codec's delay before the sound.
class SoundEncoder : public Qen::CPublisher<void(AudioAccessUnit const&)> {
public:
    using Config_t = AudioEncoder::Config_t;

    virtual ~SoundEncoder() = default;

    void Configure(Config_t const& config);
    void PutSound(Sound const& sound);
    /// Fills the last frame with silence.
    void Drain();

protected:
    SoundEncoder(char const* name, AudioCodecInfo_t::Codec_e codec) : m_Name(name) { m_UnitInfo.codec = codec; }

    /// Libav's mask of the channels that the codec carries such sound in; 0 when it cannot.
    virtual uint64_t ChooseChannels(SoundInfo_t::ChannelConfig_e layout) const = 0;
    /// Sets the context up before it is opened.
    virtual void Prepare(AVCodecContext& context, Config_t const& config) = 0;
    /// The bytes of the access unit; none to drop it.
    virtual ByteSlice Pack(AVCodecContext const& context, AVPacket& packet);

private:
    void Open(SoundInfo_t const& info);
    void Append(Sound const& sound, uint64_t offset, uint64_t count);
    void EncodeFrame();
    void ReceivePacket(AVPacket& packet);

    char const* m_Name;
    Config_t m_Config;
    std::optional<SoundInfo_t> m_Input; ///< What the encoder was opened for, with or without success.
    AudioCodecInfo_t m_UnitInfo;
    FramePtr m_Frame;
    uint64_t m_Fill = 0;
    Pcr m_NextInputPts;
    std::deque<Pcr> m_FramePts; ///< Of the frames that have been begun, and have given no packet yet.
    Pcr m_NextFramePts;
    Encoder m_Encoder{{this, &SoundEncoder::ReceivePacket}};
};

/// An audio encoder product on a kind of SoundEncoder, constructed from `ARGUMENTS`.
template <typename Product, typename Implementation, auto... ARGUMENTS>
class SoundEncoderProduct final : public Product {
public:
    void Configure(AudioEncoder::Config_t const& config) override { m_Encoder.Configure(config); }
    void PutSound(Sound const& sound) override { m_Encoder.PutSound(sound); }
    void Subscribe(AudioEncoder::Listener const& listener) override { m_Encoder.Subscribe(listener); }
    void Unsubscribe(AudioEncoder::Listener const& listener) override { m_Encoder.Unsubscribe(listener); }
    void Drain() override { m_Encoder.Drain(); }

private:
    Implementation m_Encoder{ARGUMENTS...};
};

} // namespace Vyr::Libav
