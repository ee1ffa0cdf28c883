#pragma once

#include <qen/Delegate.h>
#include <vyr/es/core/VideoAccessUnit.h>
#include <vyr/media/picture/Picture.h>

namespace Vyr {

/// A plug-in's video decoder. One thread drives it at a time; it may call its subscribers there or on a thread of its
/// own. It goes on working after Drain. Receivers may keep its pictures, but must not write into their planes.
class VYR_API VideoDecoder : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(Picture const&)>;
    using DelayListener = Qen::CFunctor<void(Pcr const&)>;
    using DroppedFrameListener = Qen::CFunctor<void()>;

    /// The meanings are those of the plug-in "ffmpeg".
    struct VYR_API Config_t {
        uint64_t decoderParam = 0; ///< Decoding threads; 0 for one per processor.
        uint8_t decoderFlag = 0;   ///< Non-zero for low delay: threads share a picture instead of taking one each.

        Config_t() = default;
        Config_t(Config_t const&) = default;
        Config_t& operator=(Config_t const&) = default;
        virtual ~Config_t();
    };

    virtual ~VideoDecoder();

    virtual void Configure(Config_t const& config) = 0;
    /// The unit's bytes need not outlive the call.
    virtual void PutAu(VideoAccessUnit const& unit) = 0;
    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);
    /// How long the decoder holds a picture back, reported when it is first known and when it changes.
    virtual void SubscribeDelay(DelayListener const& listener);
    virtual void UnsubscribeDelay(DelayListener const& listener);
    virtual void SubscribeDroppedFrames(DroppedFrameListener const& listener);
    virtual void UnsubscribeDroppedFrames(DroppedFrameListener const& listener);
    /// Delivers or discards what the decoder still holds.
    virtual void Drain() = 0;
    /// Whether a decoder with an input queue may wait in PutAu for room.
    virtual void AllowInputBlocking(bool allow) = 0;

protected:
    void Publish(Picture const& picture) const { m_Listeners(picture); }
    void PublishDelay(Pcr const& delay) const { m_DelayListeners(delay); }
    void PublishDroppedFrame() const { m_DroppedFrameListeners(); }

private:
    Qen::CDelegate<void(Picture const&)> m_Listeners;
    Qen::CDelegate<void(Pcr const&)> m_DelayListeners;
    Qen::CDelegate<void()> m_DroppedFrameListeners;
};

/// From the plug-in "ffmpeg" or, for hardware decoding, "qsv" (not supplied), like the next two.
class VYR_API HevcDecoder : public VideoDecoder {};
class VYR_API AvcDecoder : public VideoDecoder {};
class VYR_API Mpeg2VideoDecoder : public VideoDecoder {};
/// From the plug-in "ffmpeg".
class VYR_API Jpeg2000Decoder : public VideoDecoder {};

} // namespace Vyr
