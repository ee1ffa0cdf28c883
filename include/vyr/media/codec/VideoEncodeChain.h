#pragma once

#include <qen/Delegate.h>
#include <vyr/media/codec/PendingConfig.h>
#include <vyr/media/codec/VideoEncoder.h>

#include <memory>

namespace Vyr {

/// Encodes pictures with a plug-in's encoder. Without a codec, or without its plug-in, input is dropped.
///
/// The encoder is replaced at the first picture after a Configure, and at a picture of another format. What it holds
/// is discarded then and on destruction, so call Drain first to get it.
///
/// Configure may be called from any thread and from a subscriber; the rest from one thread at a time. With the supplied
/// plug-in subscribers run inside PutPicture and Drain, and may keep the units.
class VYR_API VideoEncodeChain : Qen::CUncopyable {
public:
    enum class Codec_e : uint32_t { Avc, Jpeg, Mpeg2, None };

    /// VideoEncoder::VideoEncoderConfig_t tells more about each parameter; 0 selects its default.
    struct VYR_API Config_t {
        Codec_e codec = Codec_e::None;
        uint64_t encoderParam1 = 0; ///< Bit rate
        uint64_t encoderParam2 = 0; ///< GOP length
        uint64_t encoderParam3 = 0; ///< B pictures
        uint64_t encoderParam4 = 0; ///< Buffer size, of which the low 32 bits count
        uint8_t encoderFlag = 0;    ///< Low delay
        uint32_t encoderParam5 = 0; ///< Quality
        uint32_t encoderParam6 = 0; ///< Effort
        uint32_t encoderParam7 = 0; ///< Threads

        /// Ignores encoderParam6 and encoderParam7.
        bool operator==(Config_t const& other) const;
    };

    using AccessUnitListener = VideoEncoder::Listener;
    using DelayListener = VideoEncoder::DelayListener;

    VideoEncodeChain() = default;
    ~VideoEncodeChain();

    void Configure(Config_t const& config) { m_Requested.Request(config); }
    /// The configuration in force, as the encoder gets it.
    VideoEncoder::VideoEncoderConfig_t GetCodecConfiguration() const;

    void PutPicture(Picture const& picture);
    /// These three reach only an encoder that exists already, which takes a first picture.
    void ReceiveCc(CcPacket_t const& packet);
    void Start();
    void Drain();
    void AllowInputBlocking(bool allow);

    void SubscribeAccessUnit(AccessUnitListener const& listener) { m_AccessUnits.Subscribe(listener); }
    void UnsubscribeAccessUnit(AccessUnitListener const& listener) { m_AccessUnits.Unsubscribe(listener); }
    void SubscribeDelay(DelayListener const& listener) { m_Delays.Subscribe(listener); }
    void UnsubscribeDelay(DelayListener const& listener) { m_Delays.Unsubscribe(listener); }

private:
    void SetUpCodec();
    void TearDownCodec();

    void ReceiveAccessUnit(VideoAccessUnit const& unit) { m_AccessUnits(unit); }
    void ReceiveDelay(Pcr const& delay) { m_Delays(delay); }

    PictureInfo_t m_Format;
    Config_t m_Config;
    PendingConfig<Config_t> m_Requested;
    bool m_AllowInputBlocking = true;
    Qen::CDelegate<void(VideoAccessUnit const&)> m_AccessUnits;
    Qen::CDelegate<void(Pcr const&)> m_Delays;
    std::unique_ptr<VideoEncoder> m_Encoder;
};

} // namespace Vyr
