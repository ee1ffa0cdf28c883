#include <vyr/tsio/input/TsInput.h>

#include <vyr/ts/packet/ArrivalTsPacket.h>

namespace Vyr {

void TsInput::Subscribe(Listener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_Listeners.Subscribe(listener);
}

void TsInput::Unsubscribe(Listener const& listener)
{
    std::lock_guard const lock(m_DeliveryMutex);
    m_Listeners.Unsubscribe(listener);
}

void TsInput::SendPacket(TsPacket const& packet)
{
    ArrivalTsPacket const* const arrived = packet.AsArrival();
    AddBytes(TsPacket::SIZE, arrived ? arrived->GetArrivalTimestamp() : 0);

    std::lock_guard const lock(m_DeliveryMutex);
    m_Listeners(packet);
}

} // namespace Vyr
