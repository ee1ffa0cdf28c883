#pragma once

#include "support/Bytes.h"

#include <qen/FileDescriptor.h>
#include <vyr/net/socket/IpPayloadReceive.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace Vyr::Test {

/// What a receiver on 127.0.0.1 is configured with.
IpPayloadReceive::IpConfig_t LoopbackConfig(uint16_t port);

/// Sends from one IPv4 or IPv6 address. Multicast leaves by the named interface.
class UdpSender {
public:
    /// Without checksums, IPv4 datagrams carry none (RFC 768): a capture on the sending host sees a checksum before the
    /// interface has completed it, and a receiver that checks it must be given none.
    explicit UdpSender(std::string const& from = "127.0.0.1", std::string const& nic = "", bool hasChecksums = true);

    void Send(ByteView datagram, uint16_t port, std::string const& to = "127.0.0.1") const;

private:
    Qen::CFileDescriptor m_Socket;
};

/// Forwards datagrams between ports of 127.0.0.1 in the order in which they were sent, and loses some by a fixed rule.
class LossyRelay {
public:
    struct Route {
        uint16_t from;
        /// Without it the route only records.
        uint16_t to = 0;
        /// Given the datagram's index on this route. None is lost without it.
        std::function<bool(size_t)> loses;
    };

    explicit LossyRelay(std::vector<Route> routes);

    /// Returns when all that was sent before the call has been dealt with. The relay then forwards no more.
    void Finish();

    /// Everything that came in on a route, lost or not.
    std::vector<Bytes> Received(size_t route) const;
    /// The route of each datagram that came in, in the order in which they were sent.
    std::vector<size_t> Order() const;
    size_t ForwardedCount() const;

private:
    void Run(std::stop_token const& stop);
    void Forward(size_t route, Bytes const& datagram);

    std::vector<Route> m_Routes;
    std::vector<Qen::CFileDescriptor> m_Sockets;
    UdpSender m_Sender;
    mutable std::mutex m_Mutex;
    std::vector<std::vector<Bytes>> m_Received;
    std::vector<size_t> m_Order;
    size_t m_Forwarded = 0;
    std::jthread m_Thread;
};

/// Stands between the clients and a server of 127.0.0.1 and passes datagrams both ways, losing some by a rule: a
/// network in the middle of a connection such as SRT's.
class LossyProxy {
public:
    /// Asked about every datagram, with its direction and its index among those that went that way before it.
    using Rule = std::function<bool(bool toServer, size_t index)>;

    LossyProxy(uint16_t server, Rule loses);

    /// Where clients send to.
    uint16_t Port() const { return m_Port; }
    size_t Lost() const { return m_Lost; }

private:
    void Run(std::stop_token const& stop);

    Rule const m_Loses;
    Qen::CFileDescriptor m_Front; ///< Toward the clients.
    Qen::CFileDescriptor m_Back;  ///< Connected to the server.
    uint16_t m_Port = 0;
    std::atomic<size_t> m_Lost = 0;
    std::jthread m_Thread;
};

} // namespace Vyr::Test
