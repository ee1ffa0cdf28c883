#pragma once

#include <qen/Log.h>

#include <algorithm>
#include <net/if.h>
#include <string>
#include <sys/socket.h>

namespace Vyr {

/// Ties a socket to the named interface, or to none for an empty name. A refusal is logged, and the socket stays
/// usable.
inline void BindToNic(int socket, std::string const& nic)
{
    auto const length = std::min<socklen_t>(nic.size(), IFNAMSIZ - 1);
    if (setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, nic.c_str(), length) != 0)
        Qen::MyPrintf("Failed to bind to NIC %s. Requested NIC is not guaranteed.", nic.c_str());
}

} // namespace Vyr
