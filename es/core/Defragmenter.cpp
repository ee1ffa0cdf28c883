/*
 * Forwards subscribing and unsubscribing to m_Listeners, and defines the destructor of
 * Defragmenter out of line.
 */
#include <vyr/es/core/Defragmenter.h>

namespace Vyr {

Defragmenter::~Defragmenter() = default;

void PublishingDefragmenter::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void PublishingDefragmenter::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

} // namespace Vyr
