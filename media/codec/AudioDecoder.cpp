/*
 * Passes sound listeners on to one shared list. The reset subscriptions do nothing in these
 * versions, so a listener given to them is not kept.
 */
#include <vyr/media/codec/AudioDecoder.h>

namespace Vyr {

AudioDecoder::~AudioDecoder() = default;

void AudioDecoder::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void AudioDecoder::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

void AudioDecoder::SubscribeResetDefragmenter(ResetListener const&) {}

void AudioDecoder::UnsubscribeResetDefragmenter(ResetListener const&) {}

} // namespace Vyr
