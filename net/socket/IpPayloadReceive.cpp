/*
 * Receives datagrams on a UDP socket and publishes their payloads from a thread of its own. The
 * shared SocketThread hands batches to Enqueue, which drops unwanted senders and fills m_Queue;
 * ProcessIpPacket empties it through DeliverNext and sleeps on m_Wake in between. A packet is
 * popped and published under m_DeliveryMutex, so taking that mutex waits for a delivery in
 * progress. m_Enabled gates delivery, and a configuration change on a running receiver goes
 * through Stop and Start.
 */
#include <vyr/net/socket/IpPayloadReceive.h>

#include "net/socket/Multicast.h"
#include "net/socket/Nic.h"
#include "net/socket/SocketThread.h"
#include <qen/Log.h>

#include <net/if.h>

namespace Vyr {
namespace {

Qen::CFileDescriptor OpenSocket(IpPayloadReceive::IpConfig_t const& config, int bufferSize)
{
    char const* const nic = config.m_Nic.c_str();
    SocketAddress const address = config.m_IpVersion == IP_VERSION_6
                                      ? SocketAddress(config.m_IpV6Group, config.m_Port, if_nametoindex(nic))
                                      : SocketAddress(config.m_IpV4Group, config.m_Port);

    Qen::CFileDescriptor result(socket(address.any.sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int const fd = result.Get();
    if (!result.IsValid()) {
        Qen::MyPrintf("Socket creation failed!");
        return {};
    }
    // Has to precede bind; it lets several receivers on one host share a group and port.
    if (int const on = 1; setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        Qen::MyPrintf("setsockopt SO_REUSEADDR failed: %s", strerror(errno));
        return {};
    }
    BindToNic(fd, config.m_Nic);
    // 0 keeps the system's default size.
    if (bufferSize != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    DatagramReader::EnableArrivalStamps(fd);
    // Where the group is a multicast address, binding to it keeps out datagrams sent to other
    // groups on the same port.
    if (bind(fd, &address.any, address.GetSize()) != 0) {
        Qen::MyPrintf("Socket bind failed!");
        return {};
    }
    return result;
}

std::string GetAddressText(int socket, int (*query)(int, sockaddr*, socklen_t*), char const* queryName)
{
    SocketAddress address;
    socklen_t size = sizeof address;
    if (query(socket, &address.any, &size) == 0)
        return address.GetText();
    Qen::MyPrintf("%s failed: %s", queryName, strerror(errno));
    return "0:0";
}

} // namespace

IpPayloadReceive::IpPayloadReceive() : m_Thread({this, &IpPayloadReceive::ProcessIpPacket}, "VYR-IpProc")
{
    SocketThread::Instance();
}

IpPayloadReceive::~IpPayloadReceive()
{
    if (m_Enabled)
        Stop();
}

bool IpPayloadReceive::ConfigureIp(IpConfig_t const& config)
{
    bool const wasRunning = m_Enabled;
    if (wasRunning)
        Stop();
    // Closed only after Stop has taken the descriptor off the SocketThread, since the system may
    // give the same number to the next socket opened.
    m_Socket.Close();
    for (std::lock_guard const lock(m_DeliveryMutex); m_Queue.TryPop();) {
    }
    m_Config = config;
    // The new socket belongs to no group yet, so senders go unchecked until SendIgmpJoin is called
    // again.
    m_CheckSenders = false;
    m_Socket = OpenSocket(m_Config, m_SocketBufferSize);
    if (wasRunning)
        Start();
    return m_Socket.IsValid();
}

void IpPayloadReceive::Start()
{
    if (m_Enabled.exchange(true))
        return;
    // Without a valid socket the thread still runs but gets nothing, until ConfigureIp opens one
    // and starts again.
    if (m_Socket.IsValid())
        SocketThread::Instance().Add(m_Socket.Get(), {this, &IpPayloadReceive::Enqueue});
    m_Thread.Run();
}

void IpPayloadReceive::Stop()
{
    if (!m_Enabled.exchange(false)) {
        Qen::MyPrintf("Stopped called more than once.");
        return;
    }
    if (m_Socket.IsValid())
        SocketThread::Instance().Remove(m_Socket.Get());
    // m_Enabled is already false here, so the woken consumer leaves its loop; asleep on an empty
    // queue it would hold up the pause.
    WakeConsumer();
    m_Thread.PauseAndWait();
    std::lock_guard const lock(m_DeliveryMutex); // waits for DeliverQueued
}

void IpPayloadReceive::DeliverQueued()
{
    // Bounded, so that a flood on this socket cannot keep the caller here.
    for (size_t count = m_Queue.GetFillLevel(); count > 0 && DeliverNext(); --count) {
    }
    std::lock_guard const lock(m_DeliveryMutex); // the receiver's own thread may still be busy with the last
}

void IpPayloadReceive::SendIgmpJoin()
{
    // A second join of the same group on one socket fails, so an earlier membership is given up
    // first. Before the first join there is none, and the failed leave is merely logged.
    SendIgmpLeave();
    if (!Multicast::Join(m_Socket.Get(), m_Config)) {
        Qen::MyPrintf("Failed to join group: %s", strerror(errno));
        return;
    }
    // Set before the kernel's filter is, so that Enqueue checks senders even if that call fails.
    m_CheckSenders = true;
    if (!Multicast::SetSourceFilter(m_Socket.Get(), m_Config))
        Qen::MyPrintf("setsourcefilter failed: %s", strerror(errno));
}

void IpPayloadReceive::SendIgmpLeave()
{
    if (!Multicast::Leave(m_Socket.Get(), m_Config))
        Qen::MyPrintf("Failed to leave group: %s", strerror(errno));
}

std::string IpPayloadReceive::GetLocalAddress() const
{
    return GetAddressText(m_Socket.Get(), &getsockname, "getsockname");
}

std::string IpPayloadReceive::GetPeerAddress() const
{
    return GetAddressText(m_Socket.Get(), &getpeername, "getpeername");
}

void IpPayloadReceive::Enqueue(std::span<ReceivedDatagram_t> batch)
{
    for (auto& [data, arrival, sender] : batch) {
        // A datagram without data marks a failed read and has no sender to check, so it passes.
        if (m_CheckSenders && !data.empty() && !Multicast::Admits(m_Config, sender))
            continue;
        // When the queue is full the newest datagram is the one lost.
        if (!m_Queue.TryPush(InPacket_t{std::move(data), arrival}))
            m_QueueFullLog.Print("%s() %d: Failed to queue packet.", "ReadIpPacket", __LINE__);
    }
    WakeConsumer();
}

// The queue and m_Enabled change without m_WakeMutex, so a notification could fall between the
// consumer's check and its sleep and be lost. Passing through the lock closes that gap.
void IpPayloadReceive::WakeConsumer()
{
    // Once the lock was ours, the consumer is either waiting or has yet to look.
    std::unique_lock(m_WakeMutex).unlock();
    m_Wake.NotifyOne();
}

bool IpPayloadReceive::ProcessIpPacket()
{
    while (m_Enabled) {
        if (!DeliverNext()) {
            std::unique_lock lock(m_WakeMutex);
            m_Wake.Wait(lock, [this] { return !m_Enabled || m_Queue.GetFillLevel() > 0; });
        }
    }
    return false;
}

bool IpPayloadReceive::DeliverNext()
{
    // Held over both the pop and the publishing, so that packets keep their order when
    // DeliverQueued and the receiver's thread deliver in turn.
    std::lock_guard const lock(m_DeliveryMutex);
    // While disabled the queue is left as it is: its packets go out after the next Start, unless
    // ConfigureIp discards them.
    auto packet = m_Enabled ? m_Queue.TryPop() : std::nullopt;
    if (!packet)
        return false;
    if (packet->data.empty())
        m_ReadFailedLog.Print("%s(): Read Socket Failed!\n", "ProcessIpPacket");
    else
        Publish(std::move(packet->data), packet->arrival);
    return true;
}

} // namespace Vyr
