#pragma once

#include <qen/Address.h>
#include <vyr/Export.h>

// The addresses that a sender of whole Ethernet frames has to fill in by itself.
// Any thread may call these. On failure the address returned is not IsValid.

namespace Vyr {

VYR_API Qen::CIpAddress GetNicIpAddress(std::string const& nic);
VYR_API Qen::CMacAddress GetNicMacAddress(std::string const& nic);

/// RFC 1112 section 6.4.
VYR_API Qen::CMacAddress GetMulticastMacAddress(Qen::CIpAddress const& group);

/// Asks a unicast neighbour by running the `arping` of iputils, which takes up to a second.
VYR_API Qen::CMacAddress ArpMacAddressFromIpAddress(Qen::CIpAddress const& address, std::string const& nic);
/// The same by running `ndisc6`, which gives up after three seconds.
VYR_API Qen::CMacAddress NdpMacAddressFromIpV6Address(Qen::CIpV6Address const& address, std::string const& nic);

/// Announces that `address` is at `mac`. Needs CAP_NET_RAW.
VYR_API void SendGratuitousArp(Qen::CIpAddress const& address, std::string const& nic, Qen::CMacAddress const& mac);

} // namespace Vyr
