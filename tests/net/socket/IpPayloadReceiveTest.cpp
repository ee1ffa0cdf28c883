#include "net/socket/Vlan.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Udp.h"

#include <gmock/gmock.h>

#include <future>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Config = IpPayloadReceive::IpConfig_t;

struct Listening {
    explicit Listening(Config const& config)
    {
        receiver.Subscribe([this](ByteSlice data, uint64_t arrival) {
            arrivals.Put(arrival);
            texts.Put(ToText(data));
        });
        EXPECT_TRUE(receiver.ConfigureIp(config));
    }

    Collector<std::string> texts;
    Collector<uint64_t> arrivals;
    IpPayloadReceive receiver;
};

TEST(IpPayloadReceive, CutsLongDatagramsAndDropsEmptyOnes)
{
    LogCapture log;
    auto const port = FreeUdpPort();
    Listening in(LoopbackConfig(port));
    in.receiver.Start();
    UdpSender const sender;
    for (size_t const size : {9001, 0, 3})
        sender.Send(Bytes(size, 'x'), port);

    ASSERT_TRUE(in.texts.WaitForCount(2));
    EXPECT_THAT(in.texts.Items(), ElementsAre(std::string(9000, 'x'), "xxx"));
    EXPECT_THAT(log.Lines(), ElementsAre("ProcessIpPacket(): Read Socket Failed!"));
    EXPECT_EQ(in.receiver.GetLocalAddress(), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(in.receiver.GetPeerAddress(), "0:0");
}

TEST(IpPayloadReceive, DatagramsReadInOneBatchKeepTheirOwnTimes)
{
    auto const port = FreeUdpPort();
    Listening in(LoopbackConfig(port));
    // The kernel takes a moment to begin stamping, and a stamp older than a second is not believed: hence the retries.
    EXPECT_TRUE(WaitFor([&] {
        UdpSender const sender;
        uint64_t const before = Qen::Time::GetTicks27M();
        sender.Send(FromText("a"), port);
        Qen::CThread::Sleep(20);
        sender.Send(FromText("b"), port);
        in.receiver.Start();
        EXPECT_TRUE(in.arrivals.WaitForCount(2));
        in.receiver.Stop();
        auto const times = in.arrivals.Take();
        return times.at(0) + 27'000 >= before && times.at(1) >= times.at(0) + 19 * 27'000 &&
               times.at(1) <= Qen::Time::GetTicks27M();
    }));
}

TEST(IpPayloadReceive, DeliverQueuedReturnsOnlyWhenWhatHadArrivedIsDelivered)
{
    auto const port = FreeUdpPort(2);
    Listening slow(LoopbackConfig(port));
    Listening other(LoopbackConfig(port + 1));
    std::promise<void> release;
    slow.receiver.Subscribe([gate = release.get_future().share()](ByteSlice, uint64_t) {
        gate.wait();
        Qen::CThread::Sleep(1);
    });
    slow.receiver.Start();
    other.receiver.Start();

    UdpSender const sender;
    std::vector<std::string> sent;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        sender.Send(FromText(sent.emplace_back(1, letter)), port);
    for (size_t round = 1; round <= 3; ++round) { // one thread reads both sockets, in rounds
        sender.Send(FromText("mark"), port + 1);
        EXPECT_TRUE(other.texts.WaitForCount(round));
    }
    release.set_value();
    slow.receiver.DeliverQueued();
    EXPECT_EQ(slow.texts.Items(), sent);
}

TEST(IpPayloadReceive, WithoutASocketItStartsAndStopsAllTheSame)
{
    LogCapture log;
    IpPayloadReceive receiver;
    receiver.Stop();
    EXPECT_FALSE(receiver.ConfigureIp({.m_Nic = "no-such-nic", .m_IpV4Group = Qen::CIpAddress("192.0.2.99")}));
    receiver.Start();
    receiver.Stop();
    EXPECT_EQ(receiver.GetLocalAddress(), "0:0");
    EXPECT_THAT(log.Lines(), ElementsAre("Stopped called more than once.",
                                         "Failed to bind to NIC no-such-nic. Requested NIC is not guaranteed.",
                                         "Socket bind failed!", testing::StartsWith("getsockname failed: ")));
}

TEST(IpPayloadReceive, ABlockedSubscriberOverflowsOnlyItsOwnQueueWhichANewAddressDiscards)
{
    LogCapture log;
    auto const port = FreeUdpPort(3);
    Listening blocked(LoopbackConfig(port));
    Listening other(LoopbackConfig(port + 1));
    std::promise<void> release;
    blocked.receiver.Subscribe([gate = release.get_future().share()](ByteSlice, uint64_t) { gate.wait(); });
    blocked.receiver.Start();
    other.receiver.Start();

    UdpSender const sender;
    EXPECT_TRUE(WaitFor([&] {
        for (int i = 0; i < 200; ++i)
            sender.Send(FromText("old"), port);
        return log.Contains("Failed to queue packet.");
    }));
    sender.Send(FromText("other"), port + 1);
    EXPECT_TRUE(other.texts.WaitForCount(1));

    std::jthread const releaser([&] {
        EXPECT_TRUE(WaitFor([&] { return !blocked.receiver.IsRunning(); }));
        release.set_value();
    });
    EXPECT_TRUE(blocked.receiver.ConfigureIp(LoopbackConfig(port + 2)));
    sender.Send(FromText("new"), port + 2);
    ASSERT_TRUE(blocked.texts.WaitForCount(2));
    EXPECT_THAT(blocked.texts.Items(), ElementsAre("old", "new"));
}

TEST(IpPayloadReceive, SurvivesStartStopAndDestructionUnderTraffic)
{
    constexpr unsigned HOSTS = 3;
    auto const firstPort = FreeUdpPort(HOSTS);
    std::jthread const traffic([&](std::stop_token const& stop) {
        UdpSender const sender;
        for (unsigned i = 0; !stop.stop_requested(); ++i)
            sender.Send(Bytes(100), firstPort + i % HOSTS);
    });
    std::vector<std::jthread> hosts;
    for (unsigned host = 0; host < HOSTS; ++host)
        hosts.emplace_back([port = firstPort + host] {
            for (int round = 0; round < 30; ++round) {
                Listening in(LoopbackConfig(port));
                in.receiver.Start();
                if (round % 2) {
                    EXPECT_TRUE(in.texts.WaitForCount(1));
                }
                in.receiver.Stop();
                size_t const count = in.arrivals.Count();
                std::this_thread::yield();
                EXPECT_EQ(in.texts.Count(), count);
                in.receiver.Start();
            }
        });
}

/// Which of three senders get through to the group, each named by the last digit of its address.
std::string HeardSenders(Config config, std::string const& prefix, std::string const& group)
{
    Listening in(config);
    in.receiver.SendIgmpJoin();
    in.receiver.Start();
    for (std::string const digit : {"1", "2", "3"})
        UdpSender(prefix + digit, "near").Send(FromText(digit), config.m_Port, group);
    // Every filter tried admits the third.
    EXPECT_TRUE(WaitFor([&] { return std::ranges::count(in.texts.Items(), "3") > 0; }));
    auto const texts = in.texts.Items();
    std::set<std::string> const heard(texts.begin(), texts.end());
    return std::accumulate(heard.begin(), heard.end(), std::string());
}

TEST(IpPayloadReceive, FiltersMulticastBySourceEvenWhenTheKernelRefusesTheList)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("near", "", "far", "");
    CommandOutput(
        "for i in 1 2 3; do ip address add 10.0.0.$i/24 dev near; ip address add fd00::$i/64 dev near nodad; done");

    struct {
        uint32_t mode;
        std::vector<int> sources;
        char const* heard;
    } const cases[] = {
        {IpPayloadReceive::FILTER_EXCLUDE, {}, "123"},
        {IpPayloadReceive::FILTER_EXCLUDE, {1}, "23"},
        {IpPayloadReceive::FILTER_INCLUDE, {1, 3}, "13"},
    };
    for (auto const& each : cases) {
        for (bool const tooLong : {false, true}) {
            LogCapture log;
            Config config{.m_Nic = "near",
                          .m_IpV4Group = Qen::CIpAddress("232.1.1.1"),
                          .m_IpV6Group = Qen::CIpV6Address("ff3e::1"),
                          .m_Port = 5000,
                          .m_FilterMode = each.mode};
            auto sources = each.sources;
            for (int filler = 100; tooLong && filler < 200; ++filler)
                sources.push_back(filler);
            for (int const source : sources) {
                config.m_IpV4Sources.emplace_back("10.0.0." + std::to_string(source));
                config.m_IpV6Sources.emplace_back("fd00::" + std::to_string(source));
            }
            EXPECT_EQ(HeardSenders(config, "10.0.0.", "232.1.1.1"), each.heard) << tooLong;
            config.m_IpVersion = IP_VERSION_6;
            EXPECT_EQ(HeardSenders(config, "fd00::", "ff3e::1"), each.heard) << tooLong;
            EXPECT_EQ(log.Count("setsourcefilter failed"), tooLong ? 2u : 0u);
        }
    }
}

TEST(IpPayloadReceive, TheKernelSeesItJoinAndLeave)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    Listening in({.m_Nic = "lo", .m_IpV4Group = Qen::CIpAddress("239.1.2.3"), .m_Port = 5000});
    in.receiver.SendIgmpJoin();
    in.receiver.SendIgmpJoin();
    EXPECT_THAT(CommandOutput("ip maddress show lo"), testing::HasSubstr("239.1.2.3"));
    in.receiver.SendIgmpLeave();
    EXPECT_THAT(CommandOutput("ip maddress show lo"), testing::Not(testing::HasSubstr("239.1.2.3")));
}

TEST(Vlan, FindsTheParentDevice)
{
    TempDir const directory;
    WriteFile(directory.Path("eth0.7"), "eth0.7  VID: 7\t REORDER_HDR: 1  dev->priv_flags: 1021\n"
                                        "         total frames received            0\n\n"
                                        "Device: eth0\n"
                                        "INGRESS priority mappings: 0:0  1:0\n");
    EXPECT_EQ(FindVlanParent("eth0.7", directory.Path("")), "eth0");
    EXPECT_EQ(FindVlanParent("eth0", directory.Path("")), "");
    EXPECT_EQ(FindVlanParent("./eth0.7", directory.Path("")), "");
}

} // namespace
} // namespace Vyr::Test
