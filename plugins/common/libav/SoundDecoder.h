#pragma once

#include "common/libav/Codec.h"
#include "common/libav/SoundFrames.h"

#include <vyr/media/codec/AudioDecoder.h>

namespace Vyr::Libav {

/// An audio decoder product on one of libav's floating-point decoders, which opens with the first unit. It delivers
/// inside PutAu; sound from a unit without a PTS follows on from the sound before it.
template <typename Product>
class SoundDecoder : public Product {
public:
    using Codec_e = AudioCodecInfo_t::Codec_e;

    void PutAu(AudioAccessUnit const& unit) override
    {
        if (!std::exchange(m_Started, true))
            Open(unit.GetCodecInfo());
        if (unit.GetPts().IsValid())
            m_NextPts = unit.GetPts();
        m_Codec = IdentifyCodec(unit);
        Pcr const start = m_NextPts;
        if (!m_Decoder.Decode(unit.GetData(), AV_NOPTS_VALUE))
            m_NextPts = AdvancePts(start, unit.GetSampleCount(), unit.GetCodecInfo().sampleRate);
    }

    void Drain() override { m_Decoder.Drain(); }

    void SubscribeDecodedCodec(AudioDecoder::CodecListener const& listener) override
    {
        m_CodecListeners.Subscribe(listener);
    }
    void UnsubscribeDecodedCodec(AudioDecoder::CodecListener const& listener) override
    {
        m_CodecListeners.Unsubscribe(listener);
    }

protected:
    SoundDecoder(char const* name, Codec_e codec) : m_Name(name), m_Codec(codec) {}

    /// Sets the context up before it is opened.
    virtual void Prepare(AVCodecContext& /*context*/, AudioCodecInfo_t const& /*info*/) {}
    virtual Codec_e IdentifyCodec(AudioAccessUnit const& /*unit*/) const { return m_Codec; }

    /// Makes the next unit open a new decoder.
    void Restart() { m_Started = false; }
    /// Null while no decoder is open.
    AVCodecContext* FindContext() const { return m_Decoder.IsOpen() ? &m_Decoder.GetContext() : nullptr; }

private:
    void Open(AudioCodecInfo_t const& info)
    {
        CodecContextPtr context = MakeDecoderContext(m_Name);
        if (context)
            Prepare(*context, info);
        m_Decoder.Open(std::move(context));
    }

    void ReceiveFrame(FramePtr frame)
    {
        Sound const sound = WrapSoundFrame(std::move(frame), m_NextPts);
        if (!sound.IsValid())
            return;
        m_NextPts = AdvancePts(m_NextPts, sound.GetSampleCount(), sound.GetSampleFrequency());
        if (std::exchange(m_ReportedCodec, m_Codec) != m_Codec)
            m_CodecListeners(m_Codec);
        this->Publish(sound);
    }

    char const* m_Name;
    Codec_e m_Codec;
    Codec_e m_ReportedCodec = Codec_e::NotSet;
    bool m_Started = false;
    Pcr m_NextPts;
    Qen::CDelegate<void(Codec_e)> m_CodecListeners;
    Decoder m_Decoder{{this, &SoundDecoder::ReceiveFrame}};
};

} // namespace Vyr::Libav
