#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Process.h"
#include "support/Rtp.h"
#include "support/Slices.h"
#include "support/Udp.h"
#include "support/Wait.h"
#include "tests/tsio/Packets.h"

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/tsio/input/TsInputIpSocket.h>
#include <vyr/tsio/input/TsInputSeamlessRtp.h>

#include <gmock/gmock.h>

#include <future>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Status = TsInputIp::IpStatus_t;
using enum TsInputIp::Carriage_e;
using enum TsInputSeamlessRtp::SeamlessRtpPath_e;

constexpr int LARGE_BUFFER = 4 << 20;

/// Some 750 datagrams in three seconds.
void SendWithFfmpeg(std::string const& output)
{
    auto const source = Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=3 -c:v mpeg2video -b:v 2500k -minrate 2500k "
                               "-maxrate 2500k -bufsize 500k",
                               "ts");
    CommandOutput("ffmpeg -re -i " + Quote(source) + " -c copy " + output);
}

/// Twenty datagrams, each in a matrix of its own.
bool IsSingleLoss(size_t index)
{
    return index > 40 && index < 500 && index % 23 == 0;
}

Bytes RtpPayloads(std::vector<Bytes> const& datagrams)
{
    Bytes stream;
    for (Bytes const& datagram : datagrams)
        Append(stream, ByteView(datagram).subspan(12));
    return stream;
}

class IpInput : public testing::Test {
protected:
    struct LossyPath {
        uint16_t port;
        std::function<bool(size_t)> losesMedia;
        std::function<uint64_t()> copiesCounted; ///< By the input's reorderer for this path.
    };

    /// Returns when the input has dealt with all that was sent to the port before. On a fake clock, that may stand
    /// still, the complaint it waits for is a second after the last.
    void Settle(uint16_t port, FakeClock* clock = nullptr) { Purge(FromHex("80"), port, clock); }

    /// Sends a datagram that the input purges, and waits for it to say so.
    void Purge(Bytes const& datagram, uint16_t port, FakeClock* clock)
    {
        if (clock)
            clock->AdvanceMicroseconds(LogLimiter::INTERVAL_US);
        size_t const before = log.Count("Purge IP packet");
        sender.Send(datagram, port);
        ASSERT_TRUE(WaitFor([&] { return log.Count("Purge IP packet") > before; }));
    }

    /// Sends what ffmpeg sent over each path, and returns the stream in it. The clock moves on with the stream, its
    /// three seconds spread evenly over the media datagrams, and the paths are kept in step whatever the load of the
    /// machine: every STEP datagrams, each is sent its latest again, and once its reorderer has counted the copy, it
    /// has dealt with all before. Returns the number of copies sent to each path.
    std::pair<Bytes, size_t> SendRtpWithFec(std::vector<LossyPath> const& paths)
    {
        uint16_t const source = FreeUdpPort(6);
        LossyRelay recorder({{source}, {uint16_t(source + 2)}, {uint16_t(source + 4)}});
        SendWithFfmpeg("-f rtp_mpegts -fec prompeg=l=5:d=4 rtp://127.0.0.1:" + std::to_string(source));
        recorder.Finish();

        constexpr size_t STEP = 40;
        FakeClock clock;
        std::array const recorded{recorder.Received(0), recorder.Received(1), recorder.Received(2)};
        uint64_t const interval = 3'000'000 / std::max<size_t>(recorded[0].size(), 1);
        std::array<size_t, 3> sent{};
        std::vector<size_t> latest(paths.size(), SIZE_MAX);
        size_t copies = 0;
        for (size_t const route : recorder.Order()) {
            size_t const index = sent[route]++;
            if (route == 0)
                clock.AdvanceMicroseconds(interval);
            for (size_t path = 0; path < paths.size(); ++path) {
                if (route != 0 || !paths[path].losesMedia(index)) {
                    sender.Send(recorded[route][index], paths[path].port + 2 * route);
                    latest[path] = route == 0 ? index : latest[path];
                }
            }
            if (route != 0 || ((index + 1) % STEP != 0 && index + 1 != recorded[0].size()))
                continue;
            ++copies;
            for (size_t path = 0; path < paths.size(); ++path) {
                uint64_t const before = paths[path].copiesCounted();
                sender.Send(recorded[0][latest[path]], paths[path].port);
                EXPECT_TRUE(WaitFor([&] { return paths[path].copiesCounted() > before; })) << "path " << path + 1;
            }
        }
        return {RtpPayloads(recorded[0]), copies};
    }

    LogCapture log;
    UdpSender sender;
    PacketSink sink;
};

TEST_F(IpInput, ExtractorCutsViewsAndSkipsWhatIsNoPacket)
{
    Collector<TsExtractor::TsExtractorStatus_t> statuses;
    ByteSlice const datagram = ToSlice(NumberedStream(3));
    datagram[188] = 0;
    TsExtractor extractor;
    extractor.Subscribe(sink);
    extractor.Subscribe([&](TsPacket const& packet) {
        EXPECT_EQ(packet.GetData().GetRef(), datagram.GetRef());
        EXPECT_EQ(packet.GetSize(), 188u);
        EXPECT_EQ(packet.AsArrival()->GetArrivalRaw(), 77u);
    });
    extractor.SubscribeStatus(statuses);

    extractor.PutBuffer(datagram, 77);
    extractor.PutBuffer(datagram.Sub(0, 190), 77);
    extractor.IgnoreSyncByteCheck(true);
    extractor.PutBuffer(datagram, 77);
    extractor.PutBuffer(datagram.Sub(188), 77);

    EXPECT_THAT(sink.TakeNumbers(), ElementsAre(0, 2, 0, 1, 2, 1, 2));
    EXPECT_THAT(statuses.Items(), ElementsAre(testing::FieldsAre(3), testing::FieldsAre(2)));
    EXPECT_THAT(log.Lines(), ElementsAre("PutBuffer(): Size wrong for TS packet 2. Purging sync byte 47."));
}

TEST_F(IpInput, BitrateRunsFromArrivalToArrival)
{
    TsInputIpSocket input;
    uint64_t const start = Qen::Time::GetTicks27M() + 27'000'000;
    ByteSlice const record(204);
    input.SendPacket(ArrivalTsPacket(record, start));
    input.GetCalculatedBitrate(true);
    input.SendPacket(ArrivalTsPacket(record, start + 27'000));
    EXPECT_EQ(input.GetCalculatedBitrate(true), 1'504'000u);
}

TEST_F(IpInput, UdpFromFfmpegArrivesByteForByte)
{
    uint16_t const in = FreeUdpPort(), out = FreeUdpPort();
    LossyRelay relay({{in, out}});
    TsInputIpSocket input;
    input.Subscribe(sink);
    input.SetSocketBufferSize(LARGE_BUFFER);
    ASSERT_TRUE(input.ConfigureIp(LoopbackConfig(out)));
    input.Start();

    SendWithFfmpeg("-t 1 -f mpegts 'udp://127.0.0.1:" + std::to_string(in) + "?pkt_size=1316'");
    relay.Finish();
    Settle(out);
    EXPECT_GT(sink.Count(), 1000u);
    EXPECT_TRUE(sink.Take() == Join(relay.Received(0)));
}

TEST_F(IpInput, RtpFromFfmpegIsRepairedAndStopDeliversTheRest)
{
    uint16_t const port = FreeUdpPort(6);
    TsInputIpSocket input;
    input.Subscribe(sink);
    input.SetFecEnabled(true);
    ASSERT_TRUE(input.ConfigureIp(LoopbackConfig(port)));
    EXPECT_EQ(input.GetFec2LocalAddress(), "127.0.0.1:" + std::to_string(port + 4));
    input.Start();

    auto const [sent, copies] =
        SendRtpWithFec({{port, &IsSingleLoss, [&] { return input.GetRtpStatus(false).counters.DuplicatePackets; }}});
    input.Stop();
    EXPECT_TRUE(sink.Take() == sent);
    auto const status = input.GetRtpStatus(true);
    EXPECT_EQ(status.fec.CorrectedPackets, 20u);
    // Each loss counted once, however often a copy came while the reorderer waited for its place.
    EXPECT_EQ(status.counters, (RtpCorrector::RtpCounters_t{.MissingPackets = 20, .DuplicatePackets = copies}));

    input.SetFecEnabled(false);
    EXPECT_EQ(input.GetFec1LocalAddress(), "0:0");
}

TEST_F(IpInput, TellsTheCarriageAndPurgesTheRest)
{
    FakeClock clock;
    uint16_t const port = FreeUdpPort();
    Collector<Status> statuses;
    TsInputIpSocket input;
    input.Subscribe(sink);
    input.SubscribeIpStatus(statuses);
    ASSERT_TRUE(input.ConfigureIp(LoopbackConfig(port)));
    input.Start();

    Bytes const payload = NumberedStream(2, 90);
    std::vector<Bytes> const bad{
        FromHex("80"),
        FromHex("8f21 0001 00000000 00000000 47"), // more CSRCs than bytes
        FromHex("9021 0001 00000000 00000000 0000ffff 47"),
        RtpBytes({}, {}),
        RtpBytes({.payloadType = 96}, payload),
        RtpBytes({}, ByteView(payload).first(190)),
        RtpBytes({}, Bytes(188)),
    };
    sender.Send(NumberedStream(7), port);
    for (Bytes const& datagram : bad)
        Purge(datagram, port, &clock);
    for (uint16_t const number : {0, 2, 1})
        sender.Send(RtpBytes({number}, NumberedStream(2, 7 + 2 * number)), port);
    Settle(port, &clock);
    input.Stop();
    EXPECT_EQ(log.Count("PutMediaPayload(): Purge IP packet"), bad.size() + 1);

    EXPECT_EQ(sink.TakeNumbers(), Range(0, 12));
    EXPECT_THAT(statuses.Items(), ElementsAre(Status{}, Status{7, Udp}, Status{7, Rtp}, Status{2, Rtp}));
}

TEST_F(IpInput, JoinsAGroupAndMayIgnoreSyncBytes)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    auto config = LoopbackConfig(5000);
    config.m_IpV4Group.SetIp("239.1.2.3");
    TsInputIpSocket input;
    input.Subscribe(sink);
    input.IgnoreSyncByteCheck(true);
    ASSERT_TRUE(input.ConfigureIp(config));
    input.Start();
    input.SendIgmpJoin();

    sender.Send(RtpBytes({}, Bytes(188, 1)), 5000, "239.1.2.3");
    sender.Send(Bytes(188, 2), 5000, "239.1.2.3");
    ASSERT_TRUE(sink.WaitForCount(1));
    input.Stop();
    EXPECT_EQ(sink.Take(), Join({Bytes(188, 2), Bytes(188, 1)}));

    config.m_IpV4Group.SetIp("10.9.9.9");
    EXPECT_FALSE(input.ConfigureIp(config));
    EXPECT_TRUE(log.Contains("Failed to configure media input."));
}

TEST_F(IpInput, TwoLossyPathsFromFfmpegMakeOneWholeStream)
{
    uint16_t const port1 = FreeUdpPort(6), port2 = FreeUdpPort(6);
    TsInputSeamlessRtp input;
    input.Subscribe(sink);
    input.SetFecEnabled(true);
    input.SetRtpSeamlessConfig({.SyncWindow = 100});
    ASSERT_TRUE(input.ConfigureIp({LoopbackConfig(port1), LoopbackConfig(port2)}));

    // Both lose what FEC repairs, and each a burst that only the other path can make good.
    Bytes const sent = SendRtpWithFec({{port1, [](size_t i) { return IsSingleLoss(i) || (i >= 120 && i < 128); },
                                        [&] { return input.GetRtpCounters(false).path1.DuplicatePackets; }},
                                       {port2, [](size_t i) { return IsSingleLoss(i) || (i >= 260 && i < 268); },
                                        [&] { return input.GetRtpCounters(false).path2.DuplicatePackets; }}})
                           .first;
    ASSERT_TRUE(sink.WaitForCount(300 * 7));
    Bytes const received = sink.Take();
    ASSERT_GE(sent.size(), received.size());
    EXPECT_TRUE(std::equal(received.begin(), received.end(), sent.begin()));
    // The stream is whole once the first path has brought it; the other may still be working through its own.
    auto const lostOnEachPath = [&] {
        return input.GetFecStatus(1, false).LostPackets == 6 && input.GetFecStatus(2, false).LostPackets == 6;
    };
    EXPECT_TRUE(WaitFor(lostOnEachPath));
    for (size_t const path : {1, 2})
        EXPECT_THAT(input.GetFecStatus(path, false), testing::Field(&FecCorrector::FecStatus_t::LostPackets, 6));
}

TEST_F(IpInput, AStatusListenerThatDoesNotReturnHoldsUpOnlyItsOwnPath)
{
    uint16_t const port1 = FreeUdpPort(), port2 = FreeUdpPort();
    std::promise<void> release;
    std::atomic<bool> entered = false;
    Collector<TsInputSeamlessRtp::SeamlessRtpStatus_t> statuses;
    TsInputSeamlessRtp input;
    input.Subscribe(sink);
    input.SubscribeSeamlessRtpStatus([&, gate = release.get_future().share()](auto const& status) {
        statuses.Put(status);
        if (!entered.exchange(true))
            gate.wait();
    });
    ASSERT_TRUE(input.ConfigureIp({LoopbackConfig(port1), LoopbackConfig(port2)}));
    sender.Send(RtpBytes({0}, NumberedStream(1, 0)), port1);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    // Path 1's thread is in the listener: path 2 alone brings the stream.
    for (uint16_t number = 1; number < 100; ++number)
        sender.Send(RtpBytes({number}, NumberedStream(1, number)), port2);
    EXPECT_TRUE(sink.WaitForCount(50));
    Settle(port2); // path 2 has taken all its datagrams
    release.set_value();
    // No datagram follows, and still the listener hears what path 2 brought meanwhile.
    EXPECT_TRUE(WaitFor([&] { return statuses.Items().back().ip.packetsPerDatagram == 1; }));
    input.Stop();
}

TEST_F(IpInput, OnePathCarriesOnWhileTheOtherIsStoppedOrMoved)
{
    FakeClock clock;
    uint16_t const port1 = FreeUdpPort(), port2 = FreeUdpPort(), moved = FreeUdpPort();
    Collector<TsInputSeamlessRtp::SeamlessRtpStatus_t> statuses;
    TsInputSeamlessRtp input;
    input.Subscribe(sink);
    input.SubscribeSeamlessRtpStatus(statuses);
    input.SetRtpSeamlessConfig({.SyncWindow = 11});
    ASSERT_TRUE(input.ConfigureIp({LoopbackConfig(port1), LoopbackConfig(port2)}));
    input.StopPath(Path1);
    ASSERT_TRUE(input.ConfigureIpPath({{}, LoopbackConfig(moved)}, Path2));
    EXPECT_FALSE(input.ConfigureIpPath({}, TsInputSeamlessRtp::SeamlessRtpPath_e(2)));

    sender.Send(RtpBytes({}, NumberedStream(1, 999)), port1);
    for (Bytes const& datagram : RtpStream(NumberedStream(50), {}, 188))
        sender.Send(datagram, moved);
    for (Bytes const& bad : {NumberedStream(1), FromHex("80"), RtpBytes({}, {}), RtpBytes({}, Bytes(188))})
        Purge(bad, moved, &clock);
    EXPECT_EQ(log.Count("PutIpPayloadPath2(): Purge IP packet"), 4);
    ASSERT_TRUE(sink.WaitForCount(1));
    input.Stop();

    EXPECT_EQ(sink.TakeNumbers(), Range(0, 49)); // stopping releases what waited to be reordered
    EXPECT_EQ(statuses[0].ip, (Status{0, Rtp}));
    auto const status = input.GetSeamlessRtpStatus();
    EXPECT_EQ(status.ip, (Status{1, Rtp}));
    EXPECT_EQ(status.switcher.ActivePath, 2u);
}

TEST_F(IpInput, ADatagramCutShortOnOnePathIsTakenWholeFromTheOther)
{
    FakeClock clock;
    uint16_t const port1 = FreeUdpPort(), port2 = FreeUdpPort();
    TsInputSeamlessRtp input;
    input.Subscribe(sink);
    ASSERT_TRUE(input.ConfigureIp({LoopbackConfig(port1), LoopbackConfig(port2)}));
    // Each path cuts one datagram short, at a byte inside its second packet; the other carries it whole.
    for (auto const& [port, cut] : {std::pair(port1, 10), {port2, 20}}) {
        for (uint16_t number = 0; number < 30; ++number) {
            Bytes const payload = NumberedStream(2, 2 * number);
            sender.Send(RtpBytes({number}, number == cut ? ByteView(payload).first(300) : ByteView(payload)), port);
        }
        Settle(port, &clock);
    }
    input.Stop();
    EXPECT_EQ(sink.TakeNumbers(), Range(0, 59));
}

TEST_F(IpInput, AJumpInTheNumberingDeliversWhatWasHeldForRepair)
{
    // A restarted sender, far ahead, or with a new SSRC behind numbers that the FEC corrector still holds; on one
    // path, or on the first of two.
    for (bool const twoPaths : {false, true}) {
        for (auto const& [restart, ssrc] : {std::pair<uint16_t, uint32_t>(5000, 0), {10, 1}}) {
            SCOPED_TRACE(testing::Message() << restart << (twoPaths ? " on two paths" : " on one"));
            uint16_t const port = FreeUdpPort(6);
            TsInputIpSocket single;
            TsInputSeamlessRtp seamless;
            TsInput& input = twoPaths ? static_cast<TsInput&>(seamless) : single;
            input.Subscribe(sink);
            if (twoPaths) {
                seamless.SetSocketBufferSize(LARGE_BUFFER);
                seamless.SetFecEnabled(true);
                ASSERT_TRUE(seamless.ConfigureIp({LoopbackConfig(port), LoopbackConfig(FreeUdpPort(6))}));
            } else {
                single.SetSocketBufferSize(LARGE_BUFFER);
                single.SetFecEnabled(true);
                ASSERT_TRUE(single.ConfigureIp(LoopbackConfig(port)));
                single.Start();
            }

            uint32_t sent = 0;
            for (uint16_t number = 0; number < 30; ++number)
                sender.Send(RtpBytes({number}, NumberedStream(1, sent++)), port);
            // For as long as it takes to come through the windows of the reorderer, the corrector and the switcher.
            uint16_t next = restart;
            ASSERT_TRUE(WaitFor([&] {
                for (int i = 0; i < 10; ++i)
                    sender.Send(RtpBytes({.sequenceNumber = next++, .ssrc = ssrc}, NumberedStream(1, sent++)), port);
                return sink.Count() > 40;
            }));
            input.Stop();
            std::vector<uint32_t> const received = sink.TakeNumbers();
            ASSERT_GT(received.size(), 40u);
            EXPECT_EQ(std::vector(received.begin(), received.begin() + 40), Range(0, 39));
        }
    }
}

TEST_F(IpInput, TheSecondPathCountsItsFecPortsFromAnEvenOne)
{
    VYR_RUN_IN_NETWORK_NAMESPACE(); // the list of sockets may skip one while other processes close theirs
    uint16_t const base1 = FreeUdpPort(6), base2 = FreeUdpPort(6);
    TsInputSeamlessRtp input;
    ASSERT_TRUE(input.ConfigureIp({LoopbackConfig(base1 + 1), LoopbackConfig(base2 + 1)}));
    input.SetFecEnabled(true);
    for (int const port : {base1 + 3, base1 + 5, base2 + 2, base2 + 4})
        EXPECT_TRUE(IsUdpPortBound(port)) << port;
}

} // namespace
} // namespace Vyr::Test
