#pragma once

#include <qen/FileDescriptor.h>

#include <cstdint>
#include <string>

namespace Vyr::Test {

/// The first of `count` consecutive UDP ports that are free. It is even, as RTP likes it, lies below the range from
/// which the kernel picks, and is not given to any other test while this process lives.
uint16_t FreeUdpPort(unsigned count = 1);

/// Whether a socket in this network namespace is bound to the port: a receiver in a child process is ready.
bool IsUdpPortBound(uint16_t port);

/// Joins two new interfaces back to back, and waits until they are up. Addresses are like "10.0.0.1/24", or empty.
/// Only inside VYR_RUN_IN_NETWORK_NAMESPACE.
void AddVethPair(std::string const& name, std::string const& address, std::string const& peerName,
                 std::string const& peerAddress);

/// A name server on 127.0.0.1 that answers no query, in place of the system's while it lives: a look-up lasts for
/// minutes. Only inside VYR_RUN_IN_NETWORK_NAMESPACE.
class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();

    /// The queries received so far; the resolver repeats its own every 30 seconds.
    size_t Queries();

private:
    Qen::CFileDescriptor m_Socket;
    size_t m_Queries = 0;
};

/// True inside the namespace. Outside it, runs the current test in a new one and takes over its verdict.
bool EnterNetworkNamespace();

} // namespace Vyr::Test

/// As the first line of a test's body: runs the rest as root of a network namespace of its own, and of a mount
/// namespace, in a child process, with the loopback interface up and multicast routed to it. Skips the test where the
/// kernel refuses.
/// A fixture's constructor and SetUp run in both processes, so they must leave the network alone.
#define VYR_RUN_IN_NETWORK_NAMESPACE()                                                                                 \
    if (!::Vyr::Test::EnterNetworkNamespace())                                                                         \
    return
