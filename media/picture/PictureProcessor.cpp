/*
 * Hands picture listeners on to the shared list, which adds or removes them.
 */
#include <vyr/media/picture/PictureProcessor.h>

namespace Vyr {

PictureProcessor::~PictureProcessor() = default;

void PictureProcessor::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void PictureProcessor::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

} // namespace Vyr
