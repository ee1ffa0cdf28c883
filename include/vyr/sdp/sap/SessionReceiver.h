#pragma once

#include <qen/Datagram.h>
#include <qen/Delegate.h>
#include <qen/Thread.h>
#include <vyr/Export.h>
#include <vyr/sdp/sap/Sap.h>

#include <atomic>
#include <vector>

namespace Vyr {

/// Listens for SAP packets, on a socket of the host's or on its own in the group 224.2.127.254, port 9875.
///
/// Subscribers run on "VYR-SessionRx". They get every datagram, whole and unchecked, and may keep it: it holds
/// only its own bytes.
class VYR_API SessionReceiver : public Qen::CPublisher<void(Sap const&)> {
public:
    /// The host's socket must outlive the receiver. It need not be open if only the receiver's own is used.
    explicit SessionReceiver(Qen::CDatagramReceive& hostSocket);
    ~SessionReceiver();

    /// True reads the receiver's own socket, false (as at first) the host's. A running receiver follows when its
    /// current wait, of at most three seconds, ends.
    void UseMultiSocket(bool use);
    /// Joins the SAP group with the receiver's own socket on the interface that has this address, and leaves it on
    /// the previous one. Call it while stopped. A failure is silent and leaves no connection.
    void AddConnection(Qen::CIpAddress const& localAddress);

    void Start();
    /// Does not wait: a read that is under way may still deliver one packet.
    void Stop();

private:
    bool ReadPacket();
    void Deliver(size_t size);

    Qen::CDatagramReceive& m_HostSocket;
    Qen::CDatagramMultiSocket m_MultiSocket;
    int m_Connection = Qen::CDatagramMultiSocket::NO_CONNECTION;
    std::atomic<bool> m_UseMultiSocket = false;
    ByteSlice const m_Buffer{Qen::MAX_DATAGRAM_SIZE}; ///< The thread's.
    std::vector<int> m_Readable;                      ///< The thread's.
    Qen::CThread m_Thread;
};

} // namespace Vyr
