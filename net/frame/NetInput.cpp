#include <vyr/net/frame/NetInput.h>

namespace Vyr {

NetInput::~NetInput() = default;

void NetInput::Subscribe(Listener const& listener)
{
    m_Listeners.Subscribe(listener);
}

void NetInput::Unsubscribe(Listener const& listener)
{
    m_Listeners.Unsubscribe(listener);
}

} // namespace Vyr
