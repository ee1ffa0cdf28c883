/*
 * Changes a socket's group membership, gives the kernel its source filter, and makes the same
 * decision in user space for a single sender. IPv4 and IPv6 share one path, as the requests carry
 * the group in a sockaddr_storage. Interfaces are given by index, and a name that is empty or
 * unknown yields 0, which leaves the choice to the system.
 */
#include "net/socket/Multicast.h"

#include "net/socket/Vlan.h"

namespace Vyr::Multicast {
namespace {

bool IsV6(Config_t const& config)
{
    return config.m_IpVersion == IP_VERSION_6;
}

SocketAddress GetGroup(Config_t const& config)
{
    return IsV6(config) ? SocketAddress(config.m_IpV6Group) : SocketAddress(config.m_IpV4Group);
}

bool ChangeMembership(int socket, Config_t const& config, int option)
{
    auto const requestOn = [&](std::string const& nic) {
        group_req const request{if_nametoindex(nic.c_str()), GetGroup(config).storage};
        return setsockopt(socket, IsV6(config) ? IPPROTO_IPV6 : IPPROTO_IP, option, &request, sizeof request) == 0;
    };
    // The parent's result is ignored. It goes first so that the result and errno left for the
    // caller are those of the configured interface.
    if (std::string const parent = FindVlanParent(config.m_Nic); !parent.empty())
        requestOn(parent);
    return requestOn(config.m_Nic);
}

template <typename Address>
std::vector<sockaddr_storage> ToStorage(std::vector<Address> const& addresses)
{
    std::vector<sockaddr_storage> result;
    for (Address const& address : addresses)
        result.push_back(SocketAddress(address).storage);
    return result;
}

} // namespace

bool Join(int socket, Config_t const& config)
{
    return ChangeMembership(socket, config, MCAST_JOIN_GROUP);
}

bool Leave(int socket, Config_t const& config)
{
    return ChangeMembership(socket, config, MCAST_LEAVE_GROUP);
}

bool SetSourceFilter(int socket, Config_t const& config)
{
    SocketAddress const group = GetGroup(config);
    auto sources = IsV6(config) ? ToStorage(config.m_IpV6Sources) : ToStorage(config.m_IpV4Sources);
    auto const count = static_cast<uint32_t>(sources.size());
    // The count was taken before this: with two sources the vector holds three entries and the
    // kernel is told of two.
    sources.emplace_back(); // the list must not be null, even when empty
    return setsourcefilter(socket, if_nametoindex(config.m_Nic.c_str()), &group.any, group.GetSize(),
                           config.m_FilterMode, count, sources.data()) == 0;
}

bool Admits(Config_t const& config, SocketAddress const& sender)
{
    bool const listed = sender.IsV6() ? std::ranges::count(config.m_IpV6Sources, sender.GetIpV6()) > 0
                                      : std::ranges::count(config.m_IpV4Sources, sender.GetIpV4()) > 0;
    // With an empty list, exclusion admits every sender and any other mode admits none.
    return config.m_FilterMode == IpPayloadReceive::FILTER_EXCLUDE ? !listed : listed;
}

} // namespace Vyr::Multicast
