/*
 * Receives and sends UDP datagrams over IPv4. A receiving socket is bound, and joined to its group
 * if the address is multicast; the multi-socket watches many of them through one epoll descriptor
 * and names them by id. Its callers wait for ids and then read by id, while a mutex guards the
 * table against changes from other threads. A socket that can't be set up is closed in the
 * constructor, so failure shows in later calls and not as an exception.
 */
#include <qen/Datagram.h>

#include <algorithm>
#include <cerrno>

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace Qen {
namespace {

constexpr size_t BATCH_SIZE = 64;

CFileDescriptor OpenUdpSocket()
{
    return CFileDescriptor(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

sockaddr_in ToSocketAddress(CIpAddress const& address, uint16_t port)
{
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    result.sin_addr.s_addr = htonl(address.GetIpInt());
    return result;
}

template <typename T>
bool SetOption(int fd, int level, int option, T const& value)
{
    return setsockopt(fd, level, option, &value, sizeof value) == 0;
}

/// The socket then hears the group on this interface only, wherever else the machine has joined it.
bool JoinGroup(int fd, CIpAddress const& group, CIpAddress const& localAddress)
{
    // Both addresses are stored in host order and must be turned round; the group comes first,
    // then the interface.
    ip_mreq const request{{htonl(group.GetIpInt())}, {htonl(localAddress.GetIpInt())}};
    return SetOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0) && SetOption(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, request);
}

} // namespace

CDatagramReceive::CDatagramReceive(CIpAddress const& address, uint16_t port, CIpAddress const& localAddress,
                                   bool exclusive)
    : m_Socket(OpenUdpSocket())
{
    int const fd = m_Socket.Get();
    sockaddr_in const local = ToSocketAddress(address, port);
    // Two sharing sockets that both ask for a free port can be given the same one.
    bool const shared = !exclusive && port != 0;
    // The order matters: address reuse has an effect only if it is set before bind. The chain
    // stops at the first failure, and the socket is then closed as a whole.
    bool const opened = fd >= 0 && SetOption(fd, SOL_SOCKET, SO_REUSEADDR, int{shared}) &&
                        bind(fd, reinterpret_cast<sockaddr const*>(&local), sizeof local) == 0 &&
                        (!address.IsMulticast() || JoinGroup(fd, address, localAddress));
    if (!opened)
        m_Socket.Close();
}

uint16_t CDatagramReceive::GetPort() const
{
    sockaddr_in local{};
    // With port 0 the kernel picks one, and this is how to learn it. If the call fails, the zeroed
    // structure gives port 0.
    socklen_t size = sizeof local;
    getsockname(m_Socket.Get(), reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

size_t CDatagramReceive::Read(std::span<unsigned char> buffer, uint32_t timeoutMs)
{
    // NO_WAIT goes straight to recv. A result of 0 can mean a timeout, an error or an empty
    // datagram, and a datagram longer than the buffer loses its end.
    if (timeoutMs != NO_WAIT && WaitReadable(m_Socket.Get(), timeoutMs) != WaitResult_e::Ready)
        return 0;
    // NOLINTNEXTLINE(clang-analyzer-unix.BlockInCriticalSection): it does not block
    ssize_t const length = recv(m_Socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

CDatagramMultiSocket::CDatagramMultiSocket() : m_Epoll(epoll_create1(EPOLL_CLOEXEC)) {}

int CDatagramMultiSocket::AddConnection(CIpAddress const& address, CIpAddress const& localAddress, uint16_t port,
                                        bool exclusive)
{
    // Opened before the lock is taken, so a slow setup holds up no reader.
    CDatagramReceive connection(address, port, localAddress, exclusive);
    std::lock_guard const lock(m_Mutex);
    epoll_event event{};
    event.events = EPOLLIN;
    // The event carries the id and not the descriptor, because the kernel may give a closed
    // descriptor's number to a new socket, while ids keep counting up.
    event.data.fd = m_NextId;
    // This also catches a connection that failed to open, as its descriptor can't be added. A
    // failed add uses up no id.
    if (epoll_ctl(m_Epoll.Get(), EPOLL_CTL_ADD, connection.GetDescriptor(), &event) != 0)
        return NO_CONNECTION;
    m_Connections.emplace(m_NextId, std::move(connection));
    return m_NextId++;
}

void CDatagramMultiSocket::RemoveConnection(int id)
{
    std::lock_guard const lock(m_Mutex);
    // The extracted node keeps the socket open until epoll has let go of it, and closes it at the
    // end of the statement, still under the lock. An unknown id yields an empty node and changes
    // nothing.
    if (auto const removed = m_Connections.extract(id))
        epoll_ctl(m_Epoll.Get(), EPOLL_CTL_DEL, removed.mapped().GetDescriptor(), nullptr);
}

WaitResult_e CDatagramMultiSocket::Wait(std::vector<int>& ids, uint32_t timeoutMs)
{
    // Takes no lock, so connections can come and go during the wait. An id returned here may be
    // gone by the time it is read, and Read then gives 0.
    ids.clear();
    if (WaitResult_e const result = WaitReadable(m_Epoll.Get(), timeoutMs); result != WaitResult_e::Ready)
        return result;
    std::array<epoll_event, BATCH_SIZE> events;
    // Does not wait again. Sockets beyond the first 64 stay ready and are reported by a later
    // call.
    int const count = epoll_wait(m_Epoll.Get(), events.data(), events.size(), 0);
    for (int index = 0; index < count; ++index)
        ids.push_back(int{events[index].data.fd});
    // Another thread may have read the datagram in between, which then counts as a timeout.
    return ids.empty() ? WaitResult_e::TimedOut : WaitResult_e::Ready;
}

size_t CDatagramMultiSocket::Read(int id, std::span<unsigned char> buffer)
{
    std::lock_guard const lock(m_Mutex);
    auto const connection = m_Connections.find(id);
    // NO_WAIT matters here, since a wait would hold the mutex and block the other calls.
    return connection == m_Connections.end() ? 0 : connection->second.Read(buffer, NO_WAIT);
}

CDatagramTransmit::CDatagramTransmit(CIpAddress const& address, uint16_t port, std::string const& interfaceName)
    : m_Socket(OpenUdpSocket()), m_Address(address), m_Port(port)
{
    if (!interfaceName.empty() && setsockopt(m_Socket.Get(), SOL_SOCKET, SO_BINDTODEVICE, interfaceName.data(),
                                             static_cast<socklen_t>(interfaceName.size())) != 0)
        m_Socket.Close();
}

bool CDatagramTransmit::Write(std::span<unsigned char const> datagram)
{
    return WriteBatch({&datagram, 1}) == 1;
}

// The socket is not connected, so that a destination that is not listening yet fails no later datagram.
size_t CDatagramTransmit::WriteBatch(std::span<std::span<unsigned char const> const> datagrams)
{
    sockaddr_in destination = ToSocketAddress(m_Address, m_Port);
    std::array<iovec, BATCH_SIZE> pieces;
    std::array<mmsghdr, BATCH_SIZE> messages;
    size_t sent = 0;
    while (!datagrams.empty()) {
        size_t const count = std::min(datagrams.size(), BATCH_SIZE);
        for (size_t index = 0; index < count; ++index) {
            // iovec has no const form, but sending only reads the bytes.
            pieces[index] = {const_cast<unsigned char*>(datagrams[index].data()), datagrams[index].size()};
            messages[index] = {};
            msghdr& header = messages[index].msg_hdr;
            header.msg_name = &destination;
            header.msg_namelen = sizeof destination;
            header.msg_iov = &pieces[index];
            header.msg_iovlen = 1;
        }
        // May send fewer than asked, and reports an error only if the first datagram fails. A
        // hundred datagrams go as 64 and 36 if nothing fails.
        int const result = sendmmsg(m_Socket.Get(), messages.data(), static_cast<unsigned>(count), 0);
        if (result > 0) {
            sent += static_cast<size_t>(result);
            datagrams = datagrams.subspan(static_cast<size_t>(result));
        } else if (errno != EINTR) {
            // Skips the one datagram that failed and goes on with the rest, so the loop ends even
            // if none can be sent. After EINTR the same batch is tried again.
            datagrams = datagrams.subspan(1);
        }
    }
    return sent;
}

} // namespace Qen
