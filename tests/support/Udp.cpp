/*
 * Sends, records, relays and drops UDP datagrams over real sockets. The relay reads several ports
 * on a thread of its own, sorts what came by kernel timestamp and forwards it under a mutex that
 * also guards its records. The proxy passes traffic between a client and one server, asking a rule
 * about each datagram. Both threads start once the sockets are ready, and are the last members, so
 * destruction stops and joins them before anything they use goes away.
 */
#include "support/Udp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <array>
#include <map>
#include <system_error>

namespace Vyr::Test {
namespace {

using Address = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

void Require(bool succeeded, std::string const& what)
{
    if (!succeeded)
        throw std::system_error(errno, std::generic_category(), what);
}

Address Parse(std::string const& host, uint16_t port)
{
    // Numeric flags keep name lookups out. The family is left open, so the text of the address
    // decides between IPv4 and IPv6.
    addrinfo const hints{.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV, .ai_socktype = SOCK_DGRAM};
    addrinfo* result = nullptr;
    Require(getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) == 0, host);
    return {result, &freeaddrinfo};
}

Qen::CFileDescriptor Bind(std::string const& host, uint16_t port)
{
    auto const address = Parse(host, port);
    // Close-on-exec keeps the port from staying bound in programs that the test launches.
    Qen::CFileDescriptor result(socket(address->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    Require(bind(result.Get(), address->ai_addr, address->ai_addrlen) == 0, "bind to " + host);
    return result;
}

int64_t Nanoseconds(timespec const& time)
{
    return time.tv_sec * 1'000'000'000 + time.tv_nsec;
}

/// A waiting datagram and when the kernel got it.
std::optional<std::pair<int64_t, Bytes>> Receive(int socket)
{
    // Larger than any UDP payload, so nothing is cut off.
    Bytes datagram(65536);
    iovec buffer{datagram.data(), datagram.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))] = {};
    msghdr message{.msg_iov = &buffer, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    auto const size = recvmsg(socket, &message, MSG_DONTWAIT);
    // Nothing waiting and a failed read both end the caller's loop, while an empty datagram has
    // size 0 and counts.
    if (size < 0)
        return std::nullopt;
    timespec stamp;
    // The timestamp is the one control message that the socket asks for, so its data lies right
    // behind the first header. SO_TIMESTAMPNS must have been set on the socket.
    std::memcpy(&stamp, control + CMSG_LEN(0), sizeof stamp);
    return std::pair(Nanoseconds(stamp), Bytes(datagram.begin(), datagram.begin() + size));
}

} // namespace

IpPayloadReceive::IpConfig_t LoopbackConfig(uint16_t port)
{
    return {.m_Nic = "lo", .m_IpV4Group = Qen::CIpAddress("127.0.0.1"), .m_Port = port};
}

// Port 0 lets the kernel choose a free one.
UdpSender::UdpSender(std::string const& from, std::string const& nic, bool hasChecksums) : m_Socket(Bind(from, 0))
{
    if (!nic.empty())
        Require(setsockopt(m_Socket.Get(), SOL_SOCKET, SO_BINDTODEVICE, nic.data(), nic.size()) == 0, nic);
    int const noCheck = 1;
    if (!hasChecksums)
        Require(setsockopt(m_Socket.Get(), SOL_SOCKET, SO_NO_CHECK, &noCheck, sizeof noCheck) == 0, "SO_NO_CHECK");
}

void UdpSender::Send(ByteView datagram, uint16_t port, std::string const& to) const
{
    auto const address = Parse(to, port);
    Require(sendto(m_Socket.Get(), datagram.data(), datagram.size(), 0, address->ai_addr, address->ai_addrlen) >= 0,
            "send to " + to);
}

LossyRelay::LossyRelay(std::vector<Route> routes) : m_Routes(std::move(routes)), m_Received(m_Routes.size())
{
    for (Route const& route : m_Routes) {
        int const socket = m_Sockets.emplace_back(Bind("127.0.0.1", route.from)).Get();
        // The large buffer holds bursts while the thread is busy, though the kernel may cap it.
        // The timestamps are what Run sorts by.
        for (auto const& [option, value] : {std::pair(SO_RCVBUF, 4 << 20), std::pair(SO_TIMESTAMPNS, 1)})
            Require(setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0, "setsockopt");
    }
    m_Thread = std::jthread([this](std::stop_token const& stop) { Run(stop); });
}

void LossyRelay::Finish()
{
    // Assigning an empty jthread requests a stop and joins the old thread. A second call does
    // nothing.
    m_Thread = {};
}

std::vector<Bytes> LossyRelay::Received(size_t route) const
{
    std::lock_guard const lock(m_Mutex);
    return m_Received.at(route);
}

std::vector<size_t> LossyRelay::Order() const
{
    std::lock_guard const lock(m_Mutex);
    return m_Order;
}

size_t LossyRelay::ForwardedCount() const
{
    std::lock_guard const lock(m_Mutex);
    return m_Forwarded;
}

void LossyRelay::Run(std::stop_token const& stop)
{
    std::vector<int> sockets;
    for (auto const& socket : m_Sockets)
        sockets.push_back(socket.Get());

    // Keyed by arrival time; equal times keep the order in which they were inserted.
    std::multimap<int64_t, std::pair<size_t, Bytes>> pending;
    for (bool last = false; !last;) {
        // With datagrams held back, it does not wait, so they go out in the next round.
        Qen::WaitReadable(sockets, pending.empty() ? 5 : 0);
        // Read before the sockets are drained, so whatever was in them when the stop was requested
        // is still handled in this last round.
        last = stop.stop_requested();
        // What comes during a round may have predecessors on sockets already read, so it waits for the next.
        timespec roundStart;
        // The clock of the kernel's timestamps, so the two can be compared. If A reaches route 0
        // just after that was read, and then B reaches route 1, B is stamped later than this and
        // waits until A has been read too.
        clock_gettime(CLOCK_REALTIME, &roundStart);
        for (size_t route = 0; route < sockets.size(); ++route)
            while (auto datagram = Receive(sockets[route]))
                pending.emplace(datagram->first, std::pair(route, std::move(datagram->second)));
        while (!pending.empty() && (last || pending.begin()->first <= Nanoseconds(roundStart))) {
            auto const [route, datagram] = pending.extract(pending.begin()).mapped();
            Forward(route, datagram);
        }
    }
}

void LossyRelay::Forward(size_t route, Bytes const& datagram)
{
    // Held while sending, so a test that has got a forwarded datagram also finds it in Received.
    // The rule runs under it as well and must not call the relay's accessors.
    std::lock_guard const lock(m_Mutex);
    auto const& [from, to, loses] = m_Routes[route];
    // The number recorded so far is this datagram's index, so the third one asks about 2;
    // recording must come after. A route without a target never asks its rule.
    if (to != 0 && !(loses && loses(m_Received[route].size()))) {
        m_Sender.Send(datagram, to);
        ++m_Forwarded;
    }
    m_Received[route].push_back(datagram);
    m_Order.push_back(route);
}

LossyProxy::LossyProxy(uint16_t server, Rule loses)
    : m_Loses(std::move(loses)), m_Front(Bind("127.0.0.1", 0)), m_Back(Bind("127.0.0.1", 0))
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    // The port was chosen by the kernel in Bind, so it has to be asked for.
    Require(getsockname(m_Front.Get(), reinterpret_cast<sockaddr*>(&address), &size) == 0, "getsockname");
    m_Port = ntohs(address.sin_port);
    auto const serverAddress = Parse("127.0.0.1", server);
    // A connected socket takes datagrams from the server alone and needs no address to send.
    Require(connect(m_Back.Get(), serverAddress->ai_addr, serverAddress->ai_addrlen) == 0, "connect");
    m_Thread = std::jthread([this](std::stop_token const& stop) { Run(stop); });
}

void LossyProxy::Run(std::stop_token const& stop)
{
    sockaddr_storage client{};
    socklen_t clientSize = 0;
    // Indexed by direction: 1 toward the server, 0 toward the client.
    size_t counts[2] = {};
    Bytes datagram(65536);
    while (!stop.stop_requested()) {
        std::array const sockets{m_Front.Get(), m_Back.Get()};
        Qen::WaitReadable(sockets, 5);
        for (bool const toServer : {true, false}) {
            int const from = toServer ? m_Front.Get() : m_Back.Get();
            sockaddr_storage sender{};
            socklen_t senderSize = sizeof sender;
            for (ssize_t size; (size = recvfrom(from, datagram.data(), datagram.size(), MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&sender), &senderSize)) >= 0;
                 senderSize = sizeof sender) {
                if (toServer) {
                    // Replies go to whoever sent last, so the proxy serves one client at a time.
                    // Until one has sent, datagrams from the server are read and dropped without
                    // counting as lost.
                    client = sender;
                    clientSize = senderSize;
                }
                if (m_Loses(toServer, counts[toServer]++))
                    ++m_Lost;
                else if (toServer)
                    send(m_Back.Get(), datagram.data(), size_t(size), 0);
                else if (clientSize != 0)
                    sendto(m_Front.Get(), datagram.data(), size_t(size), 0, reinterpret_cast<sockaddr*>(&client),
                           clientSize);
            }
        }
    }
}

} // namespace Vyr::Test
