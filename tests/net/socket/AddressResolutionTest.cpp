#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"

#include <vyr/net/socket/AddressResolution.h>

#include <gmock/gmock.h>

#include <filesystem>

namespace Vyr::Test {
namespace {

using Qen::CIpAddress;
using Qen::CIpV6Address;
using Qen::CMacAddress;

TEST(AddressResolution, AGroupMapsToItsLow23BitsAndIsNotAskedFor)
{
    LogCapture log;
    EXPECT_EQ(GetMulticastMacAddress(CIpAddress("239.255.1.2")).GetMac(), "01:00:5E:7F:01:02");
    EXPECT_EQ(GetMulticastMacAddress(CIpAddress("224.128.0.1")).GetMac(), "01:00:5E:00:00:01");
    EXPECT_FALSE(ArpMacAddressFromIpAddress(CIpAddress("239.1.1.1"), "lo").IsValid());
    EXPECT_FALSE(NdpMacAddressFromIpV6Address(CIpV6Address("ff3e::1"), "lo").IsValid());
    EXPECT_EQ(log.Count("is not Unicast"), 2u);
}

TEST(AddressResolution, LearnsTheAddressesOfAVethPeer)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("near", "10.0.0.1/24", "far", "10.0.0.2/24");
    // Both ends are this host's, which has to answer itself.
    CommandOutput("ip link set far address 02:11:22:33:44:55 && ip address add fd00::2/64 dev far nodad && "
                  "ip address add fe80::1/64 dev near nodad && cd /proc/sys/net/ipv4/conf && "
                  "echo 1 >far/accept_local && echo 0 >far/rp_filter && echo 0 >all/rp_filter");
    CMacAddress const peer("02:11:22:33:44:55");

    EXPECT_EQ(GetNicIpAddress("far").GetIp(), "10.0.0.2");
    EXPECT_EQ(GetNicMacAddress("far"), peer);
    EXPECT_TRUE(WaitFor([&] { return ArpMacAddressFromIpAddress(CIpAddress("10.0.0.2"), "near") == peer; }));
    EXPECT_TRUE(WaitFor([&] { return NdpMacAddressFromIpV6Address(CIpV6Address("fd00::2"), "near") == peer; }));
    EXPECT_FALSE(ArpMacAddressFromIpAddress(CIpAddress("10.0.0.3"), "near").IsValid());

    CommandOutput("echo 1 >/proc/sys/net/ipv4/conf/far/arp_accept");
    SendGratuitousArp(CIpAddress("10.0.0.9"), "near", CMacAddress("02:00:00:00:00:09"));
    EXPECT_TRUE(WaitFor([] {
        return CommandOutput("ip neighbour show dev far").find("10.0.0.9 lladdr 02:00:00:00:00:09") !=
               std::string::npos;
    }));
}

TEST(AddressResolution, FailsQuietlyOnOddNamesAndLoudlyWithoutTheTool)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    LogCapture log;
    TempDir const directory;
    std::string const hostile = "lo; touch " + directory.Path("ran");
    EXPECT_FALSE(ArpMacAddressFromIpAddress(CIpAddress("10.0.0.2"), hostile).IsValid());
    EXPECT_FALSE(NdpMacAddressFromIpV6Address(CIpV6Address("fd00::2"), hostile).IsValid());
    EXPECT_FALSE(std::filesystem::exists(directory.Path("ran")));
    EXPECT_FALSE(GetNicIpAddress(hostile).IsValid());
    EXPECT_FALSE(GetNicMacAddress(hostile).IsValid());

    setenv("PATH", directory.Path().c_str(), 1);
    EXPECT_FALSE(ArpMacAddressFromIpAddress(CIpAddress("10.0.0.2"), "lo").IsValid());
    EXPECT_THAT(log.Lines(),
                testing::ElementsAre(testing::EndsWith("Unable to get MAC address."),
                                     testing::EndsWith("Command failed: arping -fw 1 -c 1 -I lo 10.0.0.2")));
}

} // namespace
} // namespace Vyr::Test
