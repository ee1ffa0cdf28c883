#pragma once

#include <qen/Address.h>
#include <qen/FileDescriptor.h>
#include <qen/Uncopyable.h>

#include <map>
#include <memory>
#include <mutex>

namespace Qen {

/// A buffer of this size holds any UDP datagram.
inline constexpr size_t MAX_DATAGRAM_SIZE = 65535;

/// A UDP socket that receives on an IPv4 address or multicast group.
class QEN_API CDatagramReceive {
public:
    CDatagramReceive() = default;
    /// A group is joined on the interface that has `localAddress`, or on the default one. Port 0 picks a free port.
    /// Other sockets may bind the same address and port unless `exclusive`.
    CDatagramReceive(CIpAddress const& address, uint16_t port, CIpAddress const& localAddress = {},
                     bool exclusive = false);

    bool IsValid() const { return m_Socket.IsValid(); }
    uint16_t GetPort() const;
    int GetDescriptor() const { return m_Socket.Get(); }

    /// Returns the datagram's length, cut to the buffer; 0 on time-out, cancellation or error.
    size_t Read(std::span<unsigned char> buffer, uint32_t timeoutMs = WAIT_FOREVER);

private:
    CFileDescriptor m_Socket;
};

/// Several receiving sockets behind one wait. Connections may be added and removed while another thread waits.
class QEN_API CDatagramMultiSocket : CUncopyable {
public:
    static constexpr int NO_CONNECTION = -1;

    CDatagramMultiSocket();

    /// Returns the connection's identifier, or NO_CONNECTION. The arguments are CDatagramReceive's.
    int AddConnection(CIpAddress const& address, CIpAddress const& localAddress, uint16_t port, bool exclusive = false);
    void RemoveConnection(int id);

    /// `ids` receives the connections that hold a datagram.
    WaitResult_e Wait(std::vector<int>& ids, uint32_t timeoutMs);
    /// Does not wait. Returns the datagram's length, or 0.
    size_t Read(int id, std::span<unsigned char> buffer);

private:
    CFileDescriptor m_Epoll;
    std::mutex m_Mutex;
    std::map<int, CDatagramReceive> m_Connections;
    int m_NextId = 0;
};

/// A UDP socket that sends to one IPv4 destination.
class QEN_API CDatagramTransmit {
public:
    /// An empty interface name leaves the choice to the routing table.
    CDatagramTransmit(CIpAddress const& address, uint16_t port, std::string const& interfaceName = {});

    bool IsValid() const { return m_Socket.IsValid(); }

    bool Write(std::span<unsigned char const> datagram);
    /// Sends many datagrams per system call. Returns how many went out; one that fails does not stop the others.
    size_t WriteBatch(std::span<std::span<unsigned char const> const> datagrams);

private:
    CFileDescriptor m_Socket;
    CIpAddress m_Address;
    uint16_t m_Port;
};

} // namespace Qen
