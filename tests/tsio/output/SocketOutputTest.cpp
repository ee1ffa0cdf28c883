#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Udp.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/output/TsOutputIpSocket.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

constexpr uint64_t DATAGRAM_PER_MILLISECOND = 7 * 188 * 8 * 1000;

TsOutputIp::IpConfig_t To(uint16_t port, uint32_t mode = ENCAP_MODE_RTP)
{
    return {.m_Nic = "lo",
            .m_DstIpV4 = Qen::CIpAddress("127.0.0.1"),
            .m_DstPort = port,
            .m_EncapMode = mode,
            .m_Ssrc = 0x01020304};
}

class SocketOutput : public testing::Test {
protected:
    SocketOutput()
    {
        receiver.Subscribe([this](ByteSlice datagram, uint64_t) { datagrams.Put(ToBytes(datagram)); });
        receiver.SetSocketBufferSize(1 << 20);
        EXPECT_TRUE(receiver.ConfigureIp(LoopbackConfig(port)));
        receiver.Start();
        output.ConfigureIp(To(port));
        output.SetTpPerPacket(7);
    }

    ~SocketOutput() override { clock.Advance(1'000'000); } // or a failed test would wait for its datagrams

    void Send(size_t packets)
    {
        for (TsPacket const& packet : SplitPackets(NumberedStream(packets)))
            output.SendPacket(packet);
    }

    /// Sends a datagram, checks that it leaves so many milliseconds after the start, and moves the clock there.
    void ExpectDueAt(uint64_t milliseconds)
    {
        uint64_t const due = start + milliseconds * 1000, now = Qen::Time::GetTicks1M();
        Send(7);
        if (now < due) {
            clock.AdvanceMicroseconds(due - now - 1);
            EXPECT_FALSE(WaitFor([&] { return datagrams.Count() > 0; }, std::chrono::milliseconds(10)));
            clock.AdvanceMicroseconds(1);
        }
        ASSERT_TRUE(datagrams.WaitForCount(1)) << milliseconds;
        EXPECT_EQ(LoadBe32(&datagrams.Take()[0][4]), uint32_t(due * 90 / 1000)) << milliseconds;
    }

    FakeClock clock;
    uint64_t const start = Qen::Time::GetTicks1M();
    LogCapture log;
    uint16_t const port = FreeUdpPort();
    Collector<Bytes> datagrams;
    IpPayloadReceive receiver;
    TsOutputIpSocket output;
};

TEST_F(SocketOutput, GStreamerGetsTheStreamByteForByte)
{
    TempDir const directory;
    uint16_t const peerPort = FreeUdpPort();
    ChildProcess peer("gst-launch-1.0 udpsrc address=127.0.0.1 num-buffers=60 port=" + std::to_string(peerPort) +
                      " caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=MP2T ! rtpmp2tdepay"
                      " ! filesink location=" +
                      Quote(directory.Path("out.ts")));
    ASSERT_TRUE(peer.WaitForOutput("PLAYING"));
    ASSERT_TRUE(WaitFor([&] { return IsUdpPortBound(peerPort); }));
    output.ConfigureIp(To(peerPort));
    Send(60 * 7);
    ASSERT_EQ(peer.Wait().status, 0);
    EXPECT_TRUE(ReadFile(directory.Path("out.ts")) == NumberedStream(60 * 7));
}

TEST_F(SocketOutput, ANewBitrateAppliesFromTheNextDatagram)
{
    output.SetBitrate(DATAGRAM_PER_MILLISECOND);
    for (uint64_t const time : {0, 1, 2})
        ExpectDueAt(time);
    output.SetBitrate(DATAGRAM_PER_MILLISECOND / 2);
    for (uint64_t const time : {3, 5, 7})
        ExpectDueAt(time);
}

TEST_F(SocketOutput, ALateSourceCatchesUpOrStartsAnew)
{
    output.SetBitrate(DATAGRAM_PER_MILLISECOND);
    ExpectDueAt(0);
    clock.Advance(11);
    ExpectDueAt(1);
    clock.Advance(2);
    ExpectDueAt(13);
    ExpectDueAt(14);
}

TEST_F(SocketOutput, TheSchedulerDropsWhatItReachesTooLate)
{
    output.SetBitrate(DATAGRAM_PER_MILLISECOND);
    ExpectDueAt(0);
    Send(3 * 7);
    clock.Advance(12);
    ASSERT_TRUE(datagrams.WaitForCount(2));
    EXPECT_EQ(ToHex(ByteView(datagrams[0]).first(4)), "80210002");
    EXPECT_EQ(ToHex(ByteView(datagrams[1]).subspan(8, 5)), "0102030447");
}

TEST_F(SocketOutput, HoldsBackASourceThatRunsAhead)
{
    output.SetBitrate(DATAGRAM_PER_MILLISECOND);
    std::atomic<int> finished = 0;
    std::jthread const source([&] {
        for (; finished < 103; ++finished)
            Send(7);
    });
    EXPECT_TRUE(WaitFor([&] { return finished == 100; }));
    EXPECT_FALSE(WaitFor([&] { return finished > 100; }, std::chrono::milliseconds(20)));
    clock.Advance(5);
    EXPECT_TRUE(WaitFor([&] { return finished == 103; }));
    clock.Advance(1000);
}

TEST_F(SocketOutput, ChangesOfCountOrSocketDropTheUnfinishedDatagram)
{
    Send(3);
    output.ConfigureIp(To(port, 0));
    Send(3);
    output.SetTpPerPacket(9);
    output.SetTpPerPacket(4);
    Send(4);
    output.SetTpPerPacket(0);
    Send(9);
    output.SetTpPerPacket(1);
    output.SendPacket(TsPacket(ToSlice(Join({NumberedStream(1), Bytes(16)}))));

    ASSERT_TRUE(datagrams.WaitForCount(2));
    EXPECT_THAT(datagrams.Items(), ElementsAre(NumberedStream(4), NumberedStream(1)));
    EXPECT_THAT(log.Lines(), ElementsAre("Error: 9 packets not supported. Reducing to 7",
                                         "TsOutputIpSocket::ScheduleBuffer: Dropping 3 packets to change from 7 to 4"));
}

TEST_F(SocketOutput, SchedulesNothingWithoutASocket)
{
    auto config = To(port);
    config.m_SrcIpV4 = config.m_DstIpV4;
    config.m_SrcPort = port; // taken
    output.ConfigureIp(config);
    EXPECT_THAT(log.Lines(), ElementsAre("Failed to bind socket to address"));
    output.SetBitrate(1);
    Send(200 * 7);

    config = To(port);
    config.m_Nic = "nowhere";
    output.ConfigureIp(config);
    EXPECT_TRUE(log.Contains("Failed to bind to NIC nowhere."));
    ExpectDueAt(0);
}

} // namespace
} // namespace Vyr::Test
