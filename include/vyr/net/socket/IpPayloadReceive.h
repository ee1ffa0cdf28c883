#pragma once

#include <qen/Address.h>
#include <qen/Condition.h>
#include <qen/Delegate.h>
#include <qen/FileDescriptor.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/foundation/sched/SpscBoundedQueue.h>
#include <vyr/net/packet/IpVersion.h>

namespace Vyr {

struct ReceivedDatagram_t;

/// Receives the UDP datagrams of one unicast or multicast destination on one network interface.
///
/// Subscribers get each datagram, which they may keep, and its arrival time in 27 MHz ticks. They run on the receiver's
/// own thread, so a slow one delays no other stream; it must not call Start, Stop or ConfigureIp. Subscriptions may
/// change at any time; the other operations are for one thread at a time.
class VYR_API IpPayloadReceive : public Qen::CPublisher<void(ByteSlice, uint64_t)> {
public:
    /// Longer datagrams are cut.
    static constexpr size_t MAX_DATAGRAM_SIZE = 9000;
    /// So many datagrams may wait for the subscribers; further ones are dropped.
    static constexpr size_t QUEUE_SIZE = 8192;

    enum FilterMode_e : uint32_t { FILTER_EXCLUDE, FILTER_INCLUDE };

    struct IpConfig_t {
        uint32_t m_IpVersion = IP_VERSION_4;
        std::string m_Nic;
        Qen::CIpAddress m_IpV4Group; ///< A multicast group or a local address.
        Qen::CIpV6Address m_IpV6Group;
        uint16_t m_Port = 0;
        uint32_t m_FilterMode = FILTER_EXCLUDE; ///< What SendIgmpJoin does with the sources.
        std::vector<Qen::CIpAddress> m_IpV4Sources;
        std::vector<Qen::CIpV6Address> m_IpV6Sources;

        bool operator==(IpConfig_t const&) const = default;
    };

    IpPayloadReceive();
    ~IpPayloadReceive();

    /// Replaces the socket and discards what the old one left queued. A running receiver runs on.
    /// On failure there is no socket.
    bool ConfigureIp(IpConfig_t const& config);
    /// SO_RCVBUF for the sockets to come; 0 leaves the system's default.
    void SetSocketBufferSize(int size) { m_SocketBufferSize = size; }

    void Start();
    /// On return no subscriber is running. Datagrams that are still queued wait for the next Start.
    void Stop();
    bool IsRunning() const { return m_Enabled; }

    /// Runs the subscribers on the calling thread for the datagrams that are queued, so that a stream which depends on
    /// this one cannot overtake it. For any thread but from no subscriber of this receiver; does nothing while stopped.
    void DeliverQueued();

    /// Leaves the group, joins it and applies the source filter. These need a socket, but no Start.
    void SendIgmpJoin();
    void SendIgmpLeave();

    /// As in "239.1.1.1:5000" or "[ff3e::1]:5000"; "0:0" when there is none.
    std::string GetLocalAddress() const;
    std::string GetPeerAddress() const;

private:
    struct InPacket_t {
        ByteSlice data;
        uint64_t arrival;
    };

    void Enqueue(std::span<ReceivedDatagram_t> batch);
    void WakeConsumer();
    bool ProcessIpPacket();
    bool DeliverNext();

    IpConfig_t m_Config;
    int m_SocketBufferSize = 0;
    Qen::CFileDescriptor m_Socket;
    std::atomic<bool> m_Enabled = false;
    /// From the join on: the kernel may refuse the source filter, and admits everyone until it is set.
    std::atomic<bool> m_CheckSenders = false;

    SpscBoundedQueue<InPacket_t> m_Queue{QUEUE_SIZE};
    std::mutex m_DeliveryMutex; ///< Held from taking a datagram out of the queue until its subscribers have returned.
    std::mutex m_WakeMutex;
    Qen::CCondition m_Wake;
    Qen::CThread m_Thread;

    LogLimiter m_QueueFullLog;
    LogLimiter m_ReadFailedLog;
};

} // namespace Vyr
