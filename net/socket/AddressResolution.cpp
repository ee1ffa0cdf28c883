/*
 * Looks up the addresses of local interfaces by ioctl, maps multicast groups to Ethernet
 * addresses, asks neighbours for theirs through external tools, and announces an address by ARP.
 * Both neighbour lookups go through Resolve, which runs the tool and offers its output line by
 * line to a finder until one yields an address. Failures throw nothing here: lookups return a zero
 * or default address, and most failures are logged.
 */
#include <vyr/net/socket/AddressResolution.h>

#include "net/socket/RunProgram.h"
#include <qen/FileDescriptor.h>
#include <qen/Log.h>
#include <vyr/foundation/bits/FieldWriter.h>

#include <arpa/inet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/ioctl.h>

namespace Vyr {
namespace {

std::optional<ifreq> QueryInterface(std::string const& nic, unsigned long query)
{
    // The socket sends nothing; it only gives the ioctl a descriptor to act on.
    Qen::CFileDescriptor const handle(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    // Cut to leave the last byte of the zeroed field alone, so that the name stays terminated.
    nic.copy(request.ifr_name, IFNAMSIZ - 1);
    return ioctl(handle.Get(), query, &request) == 0 ? std::optional(request) : std::nullopt;
}

unsigned char const* GetBytes(sockaddr const& address)
{
    return reinterpret_cast<unsigned char const*>(address.sa_data);
}

/// The text of the MAC address, if the line of a resolver's output is the one that has it.
using MacFinder = std::optional<std::string> (*)(std::string const& line);

// Unicast reply from 10.0.0.1 [00:11:22:33:44:55]  0.651ms
std::optional<std::string> FindInArpingLine(std::string const& line)
{
    size_t const open = line.rfind('[');
    if (line.find(" reply from ") == line.npos || open == line.npos || line.find(']') == line.npos)
        return std::nullopt;
    // For the line shown above this takes the 17 characters between the brackets.
    return line.substr(open + 1, line.find(']', open) - open - 1);
}

// Target link-layer address: 00:11:22:33:44:55
std::optional<std::string> FindInNdiscLine(std::string const& line)
{
    if (line.find("Target link-layer address:") == line.npos)
        return std::nullopt;
    // The first colon ends the label, and 2 steps over it and the blank. The bound matters when
    // the line ends at the colon: the start would lie one past the size, and substr would throw.
    return line.substr(std::min(line.find(':') + 2, line.size()));
}

// The caller's name is passed in because __func__ would name this function in the log. A default
// address comes back for a multicast address, a command that could not be run, one that exited
// with an error, and output without a matching line.
template <typename Address>
Qen::CMacAddress Resolve(char const* caller, Address const& address, std::vector<std::string> const& command,
                         MacFinder find)
{
    if (address.IsMulticast()) {
        Qen::MyPrintf("%s()%d: Address %s is not Unicast", caller, __LINE__, address.GetIp().c_str());
        return {};
    }
    auto const result = RunProgram(command);
    if (!result) {
        std::string text;
        for (std::string const& word : command)
            text += (text.empty() ? "" : " ") + word;
        Qen::MyPrintf("%s()%d: Command failed: %s", caller, __LINE__, text.c_str());
        return {};
    }
    if (result->succeeded)
        for (std::string const& line : result->lines)
            if (auto const text = find(line))
                return Qen::CMacAddress(*text);
    return {};
}

// RFC 826, RFC 5227 section 2.3
ByteSlice MakeArpAnnouncement(Qen::CIpAddress address, Qen::CMacAddress mac)
{
    // An announcement is a request in which sender and target IP are both the announced address
    // and the target MAC is zero. The fields add up to 28 bytes; the Ethernet header is not among
    // them.
    FieldWriter writer;
    writer.U16(ARPHRD_ETHER);
    writer.U16(ETHERTYPE_IP);
    writer.U8(ETH_ALEN);
    writer.U8(sizeof(in_addr));
    writer.U16(ARPOP_REQUEST);
    writer.Bits(mac.GetMacInt(), 48); // sender
    writer.U32(address.GetIpInt());
    writer.Bits(0, 48); // target
    writer.U32(address.GetIpInt());
    return writer.ToSlice();
}

} // namespace

Qen::CIpAddress GetNicIpAddress(std::string const& nic)
{
    auto const answer = QueryInterface(nic, SIOCGIFADDR);
    // In an IPv4 socket address the port comes first, so the address starts two bytes into the
    // data. Without an answer the result is 0.0.0.0.
    return Qen::CIpAddress(answer ? LoadBe32(GetBytes(answer->ifr_addr) + sizeof(in_port_t)) : 0);
}

Qen::CMacAddress GetNicMacAddress(std::string const& nic)
{
    if (auto const answer = QueryInterface(nic, SIOCGIFHWADDR))
        return Qen::CMacAddress(LoadBe48(GetBytes(answer->ifr_hwaddr)));
    Qen::MyPrintf("CNetworkAdapter::%s()%d: Unable to get MAC address.", __func__, __LINE__);
    return {};
}

Qen::CMacAddress GetMulticastMacAddress(Qen::CIpAddress const& group)
{
    return Qen::CMacAddress(0x01005E'000000 | (group.GetIpInt() & 0x7FFFFF));
}

Qen::CMacAddress ArpMacAddressFromIpAddress(Qen::CIpAddress const& address, std::string const& nic)
{
    // One probe, ended by the first reply or after a second; the caller is blocked for that time.
    return Resolve(__func__, address, {"arping", "-fw", "1", "-c", "1", "-I", nic, address.GetIp()}, &FindInArpingLine);
}

Qen::CMacAddress NdpMacAddressFromIpV6Address(Qen::CIpV6Address const& address, std::string const& nic)
{
    if (nic.starts_with('-')) // the tool would take it for an option
        return {};
    return Resolve(__func__, address, {"ndisc6", address.GetIp(), nic}, &FindInNdiscLine);
}

void SendGratuitousArp(Qen::CIpAddress const& address, std::string const& nic, Qen::CMacAddress const& mac)
{
    int const index = static_cast<int>(if_nametoindex(nic.c_str()));
    if (index == 0) {
        Qen::MyPrintf("%s()%d: Failed to get interface index: %s", __func__, __LINE__, strerror(errno));
        return;
    }
    // With SOCK_DGRAM a packet socket has the kernel build the Ethernet header, from the
    // destination given to sendto. Opening one takes the CAP_NET_RAW privilege.
    Qen::CFileDescriptor const handle(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!handle.IsValid()) {
        Qen::MyPrintf("%s()%d: Failed to create socket: %s", __func__, __LINE__, strerror(errno));
        return;
    }
    sockaddr_ll const broadcast{.sll_family = AF_PACKET,
                                .sll_protocol = htons(ETH_P_ARP),
                                .sll_ifindex = index,
                                .sll_halen = ETH_ALEN,
                                .sll_addr = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    auto const* const destination = reinterpret_cast<sockaddr const*>(&broadcast);
    ByteSlice const packet = MakeArpAnnouncement(address, mac);
    if (sendto(handle.Get(), packet.data(), packet.size(), 0, destination, sizeof broadcast) < 1)
        Qen::MyPrintf("%s()%d: arping failed: %s", __func__, __LINE__, strerror(errno));
}

} // namespace Vyr
