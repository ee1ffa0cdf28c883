#pragma once

#include <qen/Address.h>

#include <netinet/in.h>

namespace Vyr {

/// An IPv4 or IPv6 address and port, as the socket calls take and give them.
union SocketAddress {
    SocketAddress() : storage{} {}
    explicit SocketAddress(Qen::CIpAddress address, uint16_t port = 0);
    explicit SocketAddress(Qen::CIpV6Address const& address, uint16_t port = 0, unsigned scope = 0);

    bool IsV6() const { return any.sa_family == AF_INET6; }
    socklen_t GetSize() const { return IsV6() ? sizeof v6 : sizeof v4; }
    Qen::CIpAddress GetIpV4() const { return Qen::CIpAddress(ntohl(v4.sin_addr.s_addr)); }
    Qen::CIpV6Address GetIpV6() const { return Qen::CIpV6Address(v6.sin6_addr.s6_addr); }
    std::string GetText() const;

    sockaddr_storage storage;
    sockaddr any;
    sockaddr_in v4;
    sockaddr_in6 v6;
};

} // namespace Vyr
