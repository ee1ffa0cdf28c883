#pragma once

#include "net/socket/SocketAddress.h"
#include <vyr/net/socket/IpPayloadReceive.h>

/// Group membership and source filtering of a receiving socket (RFC 3678). A failure leaves its cause in errno.
namespace Vyr::Multicast {

using Config_t = IpPayloadReceive::IpConfig_t;

/// On a VLAN interface these act on its parent device too.
bool Join(int socket, Config_t const& config);
bool Leave(int socket, Config_t const& config);

bool SetSourceFilter(int socket, Config_t const& config);
/// What that filter would decide.
bool Admits(Config_t const& config, SocketAddress const& sender);

} // namespace Vyr::Multicast
