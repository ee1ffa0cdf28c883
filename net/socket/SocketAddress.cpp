#include "net/socket/SocketAddress.h"

#include <qen/Str.h>

namespace Vyr {

SocketAddress::SocketAddress(Qen::CIpAddress address, uint16_t port) : SocketAddress()
{
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v4.sin_addr.s_addr = htonl(address.GetIpInt());
}

SocketAddress::SocketAddress(Qen::CIpV6Address const& address, uint16_t port, unsigned scope) : SocketAddress()
{
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    address.FillIp(v6.sin6_addr.s6_addr);
    v6.sin6_scope_id = scope;
}

std::string SocketAddress::GetText() const
{
    return IsV6() ? Qen::Str::Format("[%s]:%u", GetIpV6().GetIp().c_str(), ntohs(v6.sin6_port))
                  : Qen::Str::Format("%s:%u", GetIpV4().GetIp().c_str(), ntohs(v4.sin_port));
}

} // namespace Vyr
