#pragma once

#include <qen/Datagram.h>
#include <qen/MessageQueue.h>
#include <qen/Thread.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// Sends datagrams to one UDP destination, unpaced, from a thread with the priority of the one that constructs it.
class VYR_API SdiOutputIpTransmit : Qen::CUncopyable {
public:
    static constexpr size_t MAX_DATAGRAM_SIZE = 1500;
    static constexpr size_t QUEUE_SIZE = 40;

    SdiOutputIpTransmit(Qen::CIpAddress const& address, uint16_t port);
    /// Drops what is queued. No Send may be under way.
    virtual ~SdiOutputIpTransmit();

    virtual void Start();
    /// Nothing leaves once it has returned. What is queued waits for the next Start.
    virtual void Stop();

    /// Queues the slice itself, so its bytes must stay as they are. Callable from any thread; waits while the queue is
    /// full, also when stopped. False for too long a datagram, and when the caller's Qen::CThread is cancelled
    /// meanwhile.
    bool Send(ByteSlice const& datagram);

private:
    bool TransmitIpPacket();

    Qen::CDatagramTransmit m_Socket;
    Qen::CMessageQueue<ByteSlice> m_Queue{QUEUE_SIZE};
    Qen::CThread m_Thread;
};

} // namespace Vyr
