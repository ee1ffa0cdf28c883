#pragma once

#include <qen/Address.h>
#include <qen/Delegate.h>
#include <vyr/net/packet/EthFrame.h>

#include <string>

namespace Vyr {

/// A jumbo frame of 9000 bytes with its header, a VLAN tag and the check sequence.
inline constexpr size_t MAX_ETH_FRAME_SIZE = 9022;

/// A source of Ethernet frames. Subscribers run on the source's thread and may keep a frame.
class VYR_API NetInput {
public:
    using Listener = Qen::CFunctor<void(EthFrame const&)>;

    virtual ~NetInput();

    virtual void Start() = 0;
    virtual void Stop() = 0;

    virtual void Subscribe(Listener const& listener);
    virtual void Unsubscribe(Listener const& listener);

protected:
    void SendFrame(EthFrame const& frame) const { m_Listeners(frame); }

private:
    Qen::CDelegate<void(EthFrame const&)> m_Listeners;
};

/// A live capture of one UDP flow, a product of the plug-in "pcap".
///
/// Each capture has a thread of its own; no frame is delivered once Stop or the destructor has returned. A frame's
/// timestamp is its capture time in microseconds since 1970. Control it from one thread at a time.
class VYR_API NetInputIf : public NetInput {
public:
    /// Selects the frames sent to that address and port; the address 0.0.0.0 with port 0 selects every UDP datagram
    /// sent to a multicast group, and joins none. A running capture starts afresh.
    virtual void Configure(std::string const& interfaceName, Qen::CIpAddress const& address, unsigned int port) = 0;
};

} // namespace Vyr
