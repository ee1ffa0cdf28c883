#pragma once

#include "CaptionQueue.h"
#include "FormatConverter.h"
#include "common/libav/Codec.h"

#include <qen/Delegate.h>
#include <vyr/media/codec/VideoEncoder.h>

#include <deque>
#include <optional>

namespace Vyr::Libav {

/// Encodes pictures with one of libav's encoders, which opens for the format of the first picture and again when that
/// changes. It delivers inside PutPicture and Drain.
///
/// Libav sees only the pictures' serial numbers, so a PTS that wraps or jumps passes through as it is. A picture
/// without one follows on from the picture before it.
class PictureEncoder : public Qen::CPublisher<void(VideoAccessUnit const&)> {
public:
    using Config_t = VideoEncoder::VideoEncoderConfig_t;

    struct Codec_t {
        char const* name;
        AVPixelFormat const* formats; ///< Ends with AV_PIX_FMT_NONE.
        /// Sets the context up before it is opened. It has the pictures' format already.
        void (*prepare)(AVCodecContext& context, Config_t const& config);
        FormatConverter::Matrix_e matrix = FormatConverter::Matrix_e::Usual;
    };

    explicit PictureEncoder(Codec_t const& codec) : m_Codec(codec), m_Converter(SWS_BICUBIC, codec.matrix) {}

    void Configure(Config_t const& config);
    void PutPicture(Picture const& picture);
    void PutCc(CcPacket_t const& packet) { m_Captions.Put(packet); }
    void SubscribeDelay(VideoEncoder::DelayListener const& listener) { m_DelayListeners.Subscribe(listener); }
    void UnsubscribeDelay(VideoEncoder::DelayListener const& listener) { m_DelayListeners.Unsubscribe(listener); }
    void Drain();

private:
    void Open(PictureInfo_t const& info, AVFrame const& frame);
    void AttachCaptions(AVFrame& frame, Pcr const& pts);
    void ReceivePacket(AVPacket& packet);
    Pcr GetDuration(int64_t pictureCount) const;
    Pcr GetTime(int64_t serial) const;

    Codec_t m_Codec;
    Config_t m_Config;
    std::optional<PictureInfo_t> m_Input; ///< What the encoder was opened for, with or without success.
    VideoCodecInfo_t m_UnitInfo;
    std::deque<Pcr> m_Times; ///< Of the pictures from m_FirstSerial on.
    int64_t m_FirstSerial = 0;
    Pcr m_NextPts;
    bool m_DelayReported = false;
    CaptionQueue m_Captions;
    FormatConverter m_Converter;
    Qen::CDelegate<void(Pcr const&)> m_DelayListeners;
    Encoder m_Encoder{{this, &PictureEncoder::ReceivePacket}};
};

} // namespace Vyr::Libav
