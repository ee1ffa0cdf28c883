#pragma once

#include <qen/Delegate.h>
#include <vyr/foundation/input/Input.h>
#include <vyr/ts/packet/TsPacket.h>

#include <mutex>

namespace Vyr {

/// The base of every transport-stream input: hands each packet to the subscribers, and counts it for the bit rate.
///
/// Any thread may subscribe and unsubscribe, but not from inside a subscriber, which runs on the input's thread under
/// the input's lock. A derived class stops its threads in its own destructor.
class VYR_API TsInput : public Input {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&)>;

    virtual void Subscribe(Listener const& listener);
    /// Waits for a delivery under way.
    virtual void Unsubscribe(Listener const& listener);

    /// For the derived class, on whichever thread produces the packets.
    void SendPacket(TsPacket const& packet);

private:
    Qen::CDelegate<void(TsPacket const&)> m_Listeners;
    std::mutex m_DeliveryMutex;
};

} // namespace Vyr
