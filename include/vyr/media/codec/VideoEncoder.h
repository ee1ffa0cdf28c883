#pragma once

#include <qen/Functor.h>
#include <vyr/es/core/CcPacket.h>
#include <vyr/es/core/VideoAccessUnit.h>
#include <vyr/media/picture/Picture.h>

namespace Vyr {

/// A plug-in's video encoder. One thread drives it at a time; it may call its subscribers there or on a thread of its
/// own. It goes on working after Drain.
class VYR_API VideoEncoder : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(VideoAccessUnit const&)>;
    using DelayListener = Qen::CFunctor<void(Pcr const&)>;

    /// The meanings are those of the plug-in "ffmpeg"; 0 always selects the default. JPEG reads only the quality.
    struct VYR_API VideoEncoderConfig_t {
        uint64_t encoderParam1 = 0; ///< Bits per second, at most. By default the quality is constant instead.
        uint64_t encoderParam2 = 0; ///< Pictures per GOP; by default those of one second.
        uint64_t encoderParam3 = 0; ///< B pictures in a row, at most; by default none.
        uint32_t encoderParam4 = 0; ///< Bits in the decoder's buffer; by default half a second's.
        uint8_t encoderFlag = 0;    ///< Non-zero for low delay: H.264 looks no picture ahead.
        /// The quality when there is no bit rate; less is better. H.264's rate factor, 1 to 51 (23), or the quantiser
        /// scale of MPEG-2 and JPEG, 1 to 31 (3).
        uint32_t encoderParam5 = 0;
        uint32_t encoderParam6 = 0; ///< H.264's effort, from 1 (fastest) to 9; by default 3.
        uint32_t encoderParam7 = 0; ///< Encoding threads; by default as many as suit the machine.
        PictureInfo_t pictureInfo;  ///< Not read: the encoders take the format from their first picture.

        VideoEncoderConfig_t() = default;
        VideoEncoderConfig_t(VideoEncoderConfig_t const&) = default;
        VideoEncoderConfig_t& operator=(VideoEncoderConfig_t const&) = default;
        virtual ~VideoEncoderConfig_t();
    };

    virtual ~VideoEncoder();

    virtual void Configure(VideoEncoderConfig_t const& config) = 0;
    /// The picture's planes may be reused after the call.
    virtual void PutPicture(Picture const& picture) = 0;
    /// Captions to carry with the first picture to come whose PTS is not before theirs; without a PTS, with the next.
    virtual void PutCc(CcPacket_t const& packet) = 0;
    virtual void Subscribe(Listener const& listener) = 0;
    virtual void Unsubscribe(Listener const& listener) = 0;
    /// How long the encoder holds a picture back, reported with its first access unit.
    virtual void SubscribeDelay(DelayListener const& listener) = 0;
    virtual void UnsubscribeDelay(DelayListener const& listener) = 0;
    /// For encoders that run a thread of their own. The supplied ones need no start.
    virtual void Start() = 0;
    /// Delivers what the encoder still holds.
    virtual void Drain() = 0;
    /// Whether an encoder with an input queue may wait in PutPicture for room.
    virtual void AllowInputBlocking(bool allow) = 0;
};

/// From the plug-in "ffmpeg", like the next two. A picture of a pixel format that the codec lacks is converted.
class VYR_API AvcEncoder : public VideoEncoder {};
class VYR_API JpegEncoder : public VideoEncoder {};
class VYR_API Mpeg2VideoEncoder : public VideoEncoder {};

} // namespace Vyr
