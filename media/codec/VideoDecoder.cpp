/*
 * Keeps three independent listener lists, and each Subscribe or Unsubscribe variant forwards to
 * just one of them. A listener therefore has to be removed through the counterpart of the call
 * that added it.
 */
#include <vyr/media/codec/VideoDecoder.h>

namespace Vyr {

VideoDecoder::~VideoDecoder() = default;

VideoDecoder::Config_t::~Config_t() = default;

void VideoDecoder::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void VideoDecoder::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

void VideoDecoder::SubscribeDelay(DelayListener const& listener)
{
    m_DelayListeners.Subscribe(listener);
}

void VideoDecoder::UnsubscribeDelay(DelayListener const& listener)
{
    m_DelayListeners.Unsubscribe(listener);
}

void VideoDecoder::SubscribeDroppedFrames(DroppedFrameListener const& listener)
{
    m_DroppedFrameListeners.Subscribe(listener);
}

void VideoDecoder::UnsubscribeDroppedFrames(DroppedFrameListener const& listener)
{
    m_DroppedFrameListeners.Unsubscribe(listener);
}

} // namespace Vyr
