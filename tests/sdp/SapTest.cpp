#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Network.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/foundation/sched/SharedScheduler.h>
#include <vyr/sdp/sap/SapTranslator.h>
#include <vyr/sdp/sap/SdpSapDecapsulator.h>
#include <vyr/sdp/sap/SdpSapEncapsulator.h>
#include <vyr/sdp/sap/SessionAnnouncer.h>
#include <vyr/sdp/sap/SessionReceiver.h>

#include <gmock/gmock.h>

#include <csignal>
#include <future>
#include <thread>

namespace Vyr::Test {
namespace {

using namespace std::string_literals;
using testing::AllOf;
using testing::ElementsAre;
using testing::Ge;
using testing::Le;

Sap Packet(char const* headerHex, std::string const& payload)
{
    return Sap(ToSlice(Join({FromHex(headerHex), FromText(payload)})));
}

std::vector<Sdp> Decapsulate(Sap const& sap)
{
    Collector<Sdp> descriptions;
    SdpSapDecapsulator decapsulator;
    decapsulator.Subscribe(descriptions);
    decapsulator.SetSap(sap);
    return descriptions.Items();
}

TEST(Sap, BuildsAnAnnouncementInANewBuffer)
{
    Sap::Config_t const config{Qen::CIpAddress("192.168.1.20"), 0x1234, "v=0\r\n"};
    Sap sap(ByteSlice{});
    sap.SetDefaults();
    sap.Configure(config);
    auto const copy = sap;
    sap.Configure({{}, 0, "ab\0cd"s});

    EXPECT_EQ(copy.GetData(), Packet("20 00 1234 C0A80114", "application/sdp\0v=0\r\n\0"s).GetData());
    EXPECT_EQ(copy.GetConfig(), config);
    EXPECT_EQ(sap.GetData(), Packet("20 00 0000 00000000", "application/sdp\0ab\0\0\0\0"s).GetData());
}

TEST(Sap, TsharkAgreesOnTheHeader)
{
    Sdp::SessionInfo_t session;
    session.sessionId = "12345678"; // with the version, the check string of CRC-16/ARC
    session.sessionVersion = "9";
    session.originAddress = "192.0.2.10";
    session.sessionName = "Studio 1";
    Collector<Sap> packets;
    SdpSapEncapsulator encapsulator;
    encapsulator.Subscribe(packets);
    encapsulator.SetSdp(Sdp(session));

    EXPECT_THAT(TsharkFieldsOfFrames({UdpFrame(packets[0].GetData(), 9875)},
                                     {"sap.flags", "sap.auth.len", "sap.message_identifier_hash",
                                      "sap.originating_source", "sap.payload_type", "sdp.session_name"}),
                ElementsAre(ElementsAre("0x20", "0", "0xbb3d", "192.0.2.10", "application/sdp", "Studio 1")));
}

TEST(SdpSapDecapsulator, DeliversReadableAnnouncementsOnly)
{
    auto const text = "v=0\r\ns=Name"s;
    auto const typed = "application/sdp\0"s + text;
    struct {
        char const* header;
        std::string payload;
        bool delivered;
    } const cases[] = {
        {"20 00 0001 0A000001", typed + '\0', true},
        {"20 00 0002 0A000001", typed, true},
        {"20 00 0003 0A000001", text, true},
        {"20 02 0004 0A000001 0102030405060708", typed, true},
        {"30 00 0005 20010DB8000000000000000000000001", typed, true},
        {"24 00 0006 0A000001", typed, false}, // deletion
        {"22 00 0007 0A000001", typed, false}, // encrypted
        {"21 00 0008 0A000001", typed, false}, // compressed
        {"20 0A 0009 0A000001", typed, false}, // authentication data beyond the end
        {"20 00 000A 0A000001", "application/xml\0"s + text, false},
        {"", "", false},
    };
    for (auto const& row : cases) {
        SCOPED_TRACE(row.header);
        auto const descriptions = Decapsulate(Packet(row.header, row.payload));
        ASSERT_EQ(descriptions.size(), row.delivered ? 1u : 0u);
        if (row.delivered) {
            EXPECT_EQ(descriptions[0].GetSessionInfo().sessionName, "Name");
        }
    }
}

TEST(SdpSapDecapsulator, SurvivesEveryTruncation)
{
    auto const text = "v=0\r\nm=audio 5004 RTP/AVP 97\r\n"s;
    auto const whole = Packet("30 01 0005 20010DB8000000000000000000000001 01020304", "application/sdp\0"s + text);
    size_t const textOffset = whole.GetData().size() - text.size();
    for (size_t size = 0; size <= whole.GetData().size(); ++size) {
        Sap const cut(whole.GetData().Sub(0, size).Clone());
        EXPECT_EQ(cut.GetConfig().description, text.substr(0, std::max(size, textOffset) - textOffset));
        EXPECT_EQ(Decapsulate(cut).size(), size > textOffset ? 1u : 0u);
    }
}

class Announcing : public testing::Test {
protected:
    Announcing() { m_Announcer.Subscribe(m_Sent); }

    /// A packet of this size that is filled with its identifier.
    void Add(uint8_t id, size_t size = 500)
    {
        SapTranslator translator(id);
        translator.Subscribe({&m_Announcer, &SessionAnnouncer::SetSap});
        translator.SetSap(Sap(ByteSlice::Filled(size, id)));
    }

    /// Lets the time pass, and returns the identifiers that were announced.
    std::vector<int> Run(uint64_t milliseconds)
    {
        Settle();
        m_Clock.Advance(milliseconds);
        Settle();
        std::vector<int> ids;
        for (auto const& packet : m_Sent.Take())
            ids.push_back(packet[0]);
        return ids;
    }

    /// A pass that sends posts another, so the announcer is at rest once the scheduler has gone round without a packet.
    void Settle()
    {
        for (size_t count = SIZE_MAX; std::exchange(count, m_Sent.Count()) != m_Sent.Count();) {
            for (int round = 0; round < 2; ++round) {
                std::promise<void> done;
                auto const event = SharedScheduler::Instance().ScheduleEvent([&] { done.set_value(); }, 0, false);
                done.get_future().wait();
                event.CancelAndWait();
            }
        }
    }

    FakeClock m_Clock;
    Collector<ByteSlice> m_Sent;
    SessionAnnouncer m_Announcer;
};

TEST_F(Announcing, SessionsTakeTurnsAfterTheFirstInterval)
{
    Add(17);
    Add(5);
    m_Announcer.Start();
    EXPECT_THAT(Run(199), ElementsAre());
    auto ids = Run(1001);
    ASSERT_THAT(ids.size(), AllOf(Ge(3u), Le(6u)));
    ids.resize(3);
    EXPECT_THAT(ids, ElementsAre(5, 17, 5));

    m_Announcer.RemoveSap(5);
    m_Announcer.SetSap(17, Sap(ByteSlice::Filled(500, 18)));
    EXPECT_THAT(Run(1000), AllOf(testing::Contains(18), testing::Each(18)));
}

TEST_F(Announcing, TheBandwidthLimitStretchesTheInterval)
{
    for (uint8_t id = 0; id < 10; ++id)
        Add(id, 1000);
    m_Announcer.SetBandwidthLimit(100);
    m_Announcer.Start();
    EXPECT_NEAR(Run(400 * 800).size(), 400, 40);

    m_Announcer.SetBandwidthLimit(0);
    EXPECT_NEAR(Run(400 * 300).size(), 400, 40);
}

TEST_F(Announcing, ARestartMakesUpForOneSlotOnly)
{
    Add(1);
    m_Announcer.Start();
    Settle();
    m_Announcer.Stop();
    EXPECT_THAT(Run(60'000), ElementsAre());
    m_Announcer.Start();
    EXPECT_THAT(Run(0), ElementsAre(1));
}

TEST_F(Announcing, AnIntervalOfZeroDoesNotSpin)
{
    Add(1);
    m_Announcer.SetMinimumIntervalTime(0);
    m_Announcer.SetBandwidthLimit(0);
    m_Announcer.Start();
    EXPECT_EQ(Run(10).size(), 10u);
}

TEST(SessionAnnouncer, CanBeDestroyedWhileItsFirstPassRuns)
{
    // The sanitizers judge this one.
    for (int round = 0; round < 500; ++round) {
        auto const announcer = std::make_unique<SessionAnnouncer>();
        announcer->SetMinimumIntervalTime(0);
        announcer->Start();
        std::this_thread::yield();
    }
}

TEST(SessionReceiver, DeliversWholeDatagramsThatMayBeKept)
{
    Qen::CIpAddress const loopback("127.0.0.1");
    Qen::CDatagramReceive socket(loopback, 0);
    Collector<Sap> packets;
    SessionReceiver receiver(socket);
    receiver.Subscribe(packets);
    receiver.Start();

    Qen::CDatagramTransmit sender(loopback, socket.GetPort());
    auto const large = RandomBytes(60'000);
    auto const small = RandomBytes(1200, 2);
    for (auto const& datagram : {large, Bytes(), small})
        ASSERT_TRUE(sender.Write(datagram));

    ASSERT_TRUE(packets.WaitForCount(2));
    EXPECT_EQ(ToBytes(packets[0].GetData()), large);
    EXPECT_EQ(ToBytes(packets[1].GetData()), small);
}

TEST(SessionReceiver, ListensOnTheLastInterfaceGiven)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("near", "10.0.0.1/24", "far", "");
    Qen::CDatagramReceive unused;
    Collector<Sap> packets;
    SessionReceiver receiver(unused);
    receiver.Subscribe(packets);
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.AddConnection(Qen::CIpAddress("10.0.0.1"));

    Qen::CIpAddress const group("224.2.127.254");
    ASSERT_TRUE(Qen::CDatagramTransmit(group, 9875, "lo").Write(FromText("lo")));
    for (int count = 0; count < 2; ++count)
        ASSERT_TRUE(Qen::CDatagramTransmit(group, 9875, "near").Write(FromText("near")));
    receiver.Start();

    ASSERT_TRUE(packets.WaitForCount(2));
    EXPECT_EQ(ToText(packets[0].GetData()) + ToText(packets[1].GetData()), "nearnear");
}

TEST(SessionReceiver, GoesOnWhenASignalInterruptsItsWait)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    std::signal(SIGUSR1, [](int) {});
    Qen::CDatagramReceive unused;
    Collector<pthread_t> calls;
    SessionReceiver receiver(unused);
    receiver.Subscribe([&](Sap const&) { calls.Put(pthread_self()); });
    receiver.UseMultiSocket(true);
    receiver.AddConnection(Qen::CIpAddress("127.0.0.1"));
    receiver.Start();

    Qen::CDatagramTransmit sender(Qen::CIpAddress("224.2.127.254"), 9875, "lo");
    for (size_t count = 1; count <= 20; ++count) {
        ASSERT_TRUE(sender.Write(FromText("packet")));
        ASSERT_TRUE(calls.WaitForCount(count));
        ASSERT_EQ(pthread_kill(calls[0], SIGUSR1), 0);
    }
}

} // namespace
} // namespace Vyr::Test
