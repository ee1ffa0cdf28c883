/*
 * Forwards subscribing and unsubscribing straight to m_Listeners, adding no check or lock of its
 * own.
 */
#include <vyr/media/sound/SoundProcessor.h>

namespace Vyr {

SoundProcessor::~SoundProcessor() = default;

void SoundProcessor::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void SoundProcessor::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

} // namespace Vyr
