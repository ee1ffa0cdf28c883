/*
 * Checks FEC generation and repair, both against each other and against FFmpeg and GStreamer. Most
 * tests build RTP packets with Media(), and Protect() runs them through a FecGenerator, leaving
 * out those that a test wants lost. The Fec fixture then sorts the datagrams by their header bytes
 * into the media, column and row inputs of one FecCorrector. That holds the newest packets in a
 * ring and lets go of old ones as new ones push them out, so a test drains it before comparing.
 */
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
#include "support/Witness.h"

#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/FecGenerator.h>
#include <vyr/net/repair/RtpCorrector.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

bool IsFec(ByteView datagram)
{
    return (datagram[1] & 0x7F) == 96;
}

// Byte 24 lies twelve bytes into the FEC header, which follows the twelve bytes of the RTP header;
// its 0x40 bit marks a row. IsFec() has to come first: a media datagram with ten bytes of payload
// ends at byte 21.
bool IsRowFec(ByteView datagram)
{
    return IsFec(datagram) && (datagram[24] & 0x40);
}

/// Payloads of differing sizes.
std::vector<Bytes> Media(uint16_t first, unsigned count, uint32_t ssrc = 0x1234)
{
    std::vector<Bytes> packets;
    // Sizes are 188 times 1, 2, 5, 3, 3, 5, 2 and so on, so FEC has to restore lengths too. The
    // payload is seeded with the index alone, so a second call with the same arguments gives equal
    // packets.
    for (unsigned i = 0; i < count; ++i)
        packets.push_back(RtpBytes({.sequenceNumber = uint16_t(first + i), .timestamp = i * 3003, .ssrc = ssrc},
                                   RandomBytes(188 * (1 + i * i % 7), i)));
    return packets;
}

/// The media packets whose indices are not lost, and the FEC packets of all, in sending order.
std::vector<Bytes> Protect(std::vector<Bytes> const& media, size_t columns, size_t rows,
                           std::set<size_t> const& lost = {})
{
    std::vector<Bytes> wire;
    FecGenerator generator(columns, rows);
    auto const send = [&](RtpPacket const& packet, uint64_t) { wire.push_back(ToBytes(packet.GetData())); };
    generator.SubscribeColFecPacket(send);
    generator.SubscribeRowFecPacket(send);
    for (size_t i = 0; i < media.size(); ++i) {
        if (!lost.contains(i))
            wire.push_back(media[i]);
        // The generator gets the lost packets too, as a sender protects all that it sends. It runs
        // after the media packet is on the wire, so FEC follows the packet that completes it.
        generator.RtpPacketProcess(RtpPacket(ToSlice(media[i])), 0);
    }
    return wire;
}

class Fec : public testing::Test {
protected:
    Fec() { corrector.Subscribe(output); }

    void Feed(std::vector<Bytes> const& wire, std::optional<uint64_t> arrival = {})
    {
        for (Bytes const& datagram : wire) {
            // By default number 101 arrives at 101'000, so a rebuilt packet's time shows from
            // which neighbour it was taken.
            auto const packet = Arrived(datagram, arrival.value_or(1000 * LoadBe16(&datagram[2])));
            if (!IsFec(datagram))
                corrector.AddMediaStreamPacket(packet);
            else if (IsRowFec(datagram))
                corrector.AddFecStream2Packet(packet);
            else
                corrector.AddFecStream1Packet(packet);
        }
    }

    std::vector<Bytes> Drained()
    {
        corrector.Drain(false);
        return Datagrams(output.Take());
    }

    LogCapture log;
    Collector<RtpPacketPtr> output;
    // Declared last and so destroyed first, while the output it is subscribed to still exists.
    FecCorrector corrector;
};

TEST_F(Fec, RepairsBurstsInFfmpegsStreamByteForByte)
{
    auto const source = Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=1 -c:v mpeg2video -q:v 1 -g 1", "ts");
    uint16_t const in = FreeUdpPort(7);
    uint16_t const out = in + 6; // one port for all three streams, so that they cannot overtake each other
    // Below index 200, indices 23 to 27 of each forty are dropped: five bursts of five, the 25
    // corrected packets expected below. A burst puts one loss in each of the five columns, so
    // columns can rebuild it.
    auto const burst = [](size_t index) { return index < 200 && index % 40 >= 23 && index % 40 < 28; };
    LossyRelay relay({{in, out, burst}, {uint16_t(in + 2), out}, {uint16_t(in + 4), out}});

    RtpCorrector reorderer;
    reorderer.Subscribe({&corrector, &FecCorrector::AddMediaStreamPacket});
    std::atomic<size_t> received = 0;
    IpPayloadReceive receiver;
    receiver.Subscribe([&](ByteSlice datagram, uint64_t) {
        IsFec(datagram) ? Feed({ToBytes(datagram)}) : reorderer.AddPacket(Arrived(datagram));
        ++received;
    });
    receiver.SetSocketBufferSize(4 << 20);
    ASSERT_TRUE(receiver.ConfigureIp(LoopbackConfig(out)));
    receiver.Start();
    CommandOutput("ffmpeg -re -i " + Quote(source) +
                  " -c copy -f rtp_mpegts -fec prompeg=l=5:d=4 rtp://127.0.0.1:" + std::to_string(in));
    relay.Finish();
    ASSERT_TRUE(WaitFor([&] { return received == relay.ForwardedCount(); }));
    receiver.Stop();
    // The reorderer still holds the last media packets, which must reach the corrector before that
    // is drained. The receiver is stopped first because its callback uses both.
    reorderer.Drain();

    // More than 256 packets means that the stream outgrows the corrector's ring and that all five
    // bursts were sent.
    ASSERT_GT(relay.Received(0).size(), 256u);
    EXPECT_TRUE(Drained() == relay.Received(0));
    auto const status = corrector.GetStatus(false);
    EXPECT_THAT((std::array{status.CorrectedPackets, status.LostPackets, status.Columns, status.Rows}),
                ElementsAre(25, 0, 5, 4));
}

TEST(FecGenerator, GStreamerRepairsWithOurColumnsAndRows)
{
    auto const media = Media(65500, 100, 0);
    // A burst that only columns repair, and a pair in one column that only rows repair.
    std::vector<Bytes> frames;
    // Counted from 65500, the burst at 33 to 37 crosses the wrap: 65533 to 65535, then 0 and 1. It
    // leaves one loss per column but two and three in its rows. Packets 61 and 66 share a column
    // and lie in different rows.
    for (Bytes const& datagram : Protect(media, 5, 4, {33, 34, 35, 36, 37, 61, 66}))
        frames.push_back(UdpFrame(datagram, 5000));
    TempDir const directory;
    WritePcap(directory.Path("in.pcap"), frames);

    // The demuxer parts the capture by payload type, 33 to the decoder's media pad and 96, columns
    // and rows alike, to one FEC pad. rtpstreampay writes a length before each packet, by which
    // the output file is split again.
    CommandOutput("cd " + Quote(directory.Path()) +
                  " && gst-launch-1.0 filesrc location=in.pcap ! pcapparse"
                  " ! application/x-rtp,media=video,clock-rate=90000 ! rtpptdemux name=demux"
                  " rtpst2022-1-fecdec name=fec ! rtpstreampay ! filesink location=out async=false"
                  " demux.src_33 ! fec.sink demux.src_96 ! fec.fec_0");

    auto const packets = SplitFramedRtp(ReadFile(directory.Path("out")));
    std::set const repaired(packets.begin(), packets.end());
    EXPECT_EQ(repaired.size(), media.size());
    EXPECT_TRUE(repaired == std::set(media.begin(), media.end()));
}

TEST(FecGenerator, WritesEveryHeaderByte)
{
    FakeClock const clock;
    std::vector<std::string> columns, rows;
    FecGenerator generator(2, 2);
    generator.SubscribeColFecPacket([&](RtpPacket const& fec, uint64_t) { columns.push_back(ToHex(fec.GetData())); });
    generator.SubscribeRowFecPacket([&](RtpPacket const& fec, uint64_t) { rows.push_back(ToHex(fec.GetData())); });
    uint16_t number = 65534;
    // The FEC payload is the XOR of the payloads, short ones padded with zeros. The first column
    // joins numbers 65534 and 0: 0100 ^ 0404 = 0504, with lengths 1 ^ 2 = 3. Of the time passed
    // in, the FEC timestamp keeps the low 32 bits, 0xAA.
    for (char const* const payload : {"01", "0202", "0404", "08"})
        generator.RtpPacketProcess(RtpPacket(ToSlice(RtpBytes({number++, 7}, FromHex(payload)))), 0x1'0000'00AA);

    auto const hex = [](char const* text) { return ToHex(FromHex(text)); };
    EXPECT_THAT(columns, ElementsAre(hex("8060 0000 000000aa 00000000  fffe 0003 80000000 00000000 00020200 0504"),
                                     hex("8060 0001 000000aa 00000000  ffff 0003 80000000 00000000 00020200 0a02")));
    EXPECT_THAT(rows, ElementsAre(hex("8060 0000 000000aa 00000000  fffe 0003 80000000 00000000 40010200 0302"),
                                  hex("8060 0001 000000aa 00000000  0000 0003 80000000 00000000 40010200 0c04")));
}

TEST(FecGenerator, EmitsWhatItsMatrixAndModeAllow)
{
    using Mode = FecGenerator::FecGeneratorMode_e;
    struct {
        size_t columns, rows;
        std::optional<Mode> mode;
        // Row FEC can come out through the column subscription: 0 by 5 sends its seven packets
        // there by default, but on the row stream once ColumnAndRow is set.
        size_t onColumnStream, onRowStream;
    } const cases[] = {
        {4, 4, {}, 4, 9}, // the jump abandons the second matrix, and its packet opens no third
        {0, 5, {}, 7, 0}, {4, 0, {}, 0, 0}, {4, 0, Mode::Row, 9, 0},
        {4, 1, {}, 0, 9}, {1, 4, {}, 8, 0}, {0, 5, Mode::ColumnAndRow, 0, 7},
    };
    for (auto const& each : cases) {
        size_t onColumnStream = 0, onRowStream = 0;
        FecGenerator generator(each.columns, each.rows);
        generator.SubscribeColFecPacket([&](RtpPacket const&, uint64_t) { ++onColumnStream; });
        generator.SubscribeRowFecPacket([&](RtpPacket const&, uint64_t) { ++onRowStream; });
        if (each.mode)
            generator.SetFecGeneratorMode(*each.mode);
        // Numbers run from 0 to 25 and then from 1026 to 1035. Row counts are 36 divided by the
        // row length, 9 for four and 7 for five. One column of four gives 8: six up to 23, none
        // for 24 and 25, which the jump cuts off, and two after it.
        for (uint16_t i = 0; i < 36; ++i)
            generator.RtpPacketProcess(RtpPacket(ToSlice(RtpBytes({uint16_t(i < 26 ? i : 1000 + i)}, Bytes(4)))), 0);
        EXPECT_EQ(std::pair(onColumnStream, onRowStream), std::pair(each.onColumnStream, each.onRowStream))
            << each.columns << 'x' << each.rows;
    }
}

TEST_F(Fec, RepairsInCascadeAndCountsWhatIsBeyondRepair)
{
    auto media = Media(65400, 400);
    // In the staircase each row concerned lacks two, but 20 is the only loss in its column.
    // Rebuilding it leaves 21 alone in its row, then 26 in its column, and so on to 33. In the
    // square each row and column concerned lacks two, so no repair can begin.
    std::set<size_t> const staircase{20, 21, 26, 27, 32, 33}, square{140, 141, 145, 146};
    std::set<size_t> lost{399};
    lost.insert(staircase.begin(), staircase.end());
    lost.insert(square.begin(), square.end());
    Feed(Protect(media, 5, 4, lost));
    // The ring spans 256 numbers, so the first 144 of 400 have left it, and 140 and 141 were
    // missing among them.
    EXPECT_EQ(output.Count(), 400 - 256 - 2u);

    // From the highest index down, so that erasing one does not shift those still to be erased.
    for (auto index = square.rbegin(); index != square.rend(); ++index)
        media.erase(media.begin() + *index);
    EXPECT_TRUE(Drained() == media);
    auto const status = corrector.GetStatus(true);
    EXPECT_EQ(status.CorrectedPackets, 7u);
    EXPECT_EQ(status.LostPackets, 4u);
    EXPECT_EQ(corrector.GetStatus(false), FecCorrector::FecStatus_t());
}

TEST_F(Fec, ADatagramTooLateForTheReordererTakesItsPlaceInTheRingWhileItHoldsThat)
{
    // No FEC could rebuild them: each comes so many places late, behind what the reorderer has let go. Up to 100 behind
    // the newest, a datagram is put in its place; one further back is taken for a stray.
    auto const media = Media(65400, 700);
    // Pairs of index and places late: 100 is left out at its turn and sent after 111. Only 400,
    // sent after 550, is expected to be lost.
    std::vector<std::pair<size_t, size_t>> const late{{100, 11}, {200, 20}, {300, 100}, {400, 150}};
    std::vector<Bytes> wire;
    for (size_t i = 0; i < media.size(); ++i) {
        if (std::ranges::count(late, i, &std::pair<size_t, size_t>::first) == 0)
            wire.push_back(media[i]);
        for (auto const& [index, by] : late)
            if (index + by == i)
                wire.push_back(media[index]);
    }
    RtpCorrector reorderer;
    reorderer.Subscribe({&corrector, &FecCorrector::AddMediaStreamPacket});
    reorderer.SetLateListener({&corrector, &FecCorrector::AddLateMediaPacket});
    for (Bytes const& datagram : wire)
        reorderer.AddPacket(Arrived(datagram));
    reorderer.Drain();

    std::vector<Bytes> expected = media;
    expected.erase(expected.begin() + 400);
    EXPECT_TRUE(Drained() == expected);
    EXPECT_EQ(corrector.GetStatus(false).LostPackets, 1u);
}

TEST_F(Fec, ARebuiltPacketArrivesATickFromItsNeighbourAndYieldsToTheRealOne)
{
    auto const media = Media(100, 15);
    Feed(Protect(media, 0, 5, {2, 5, 12}));
    // The real packet 112 replaces the one already rebuilt, so it keeps its own time, 112'000, and
    // two rather than three count as corrected.
    Feed({media[12]});
    corrector.Drain(false);

    auto const arrival = [&](size_t i) { return dynamic_cast<ArrivalRtpPacket const&>(*output[i]).GetArrivalRaw(); };
    // Index 2 gets the time of number 101 before it plus one tick; index 5, the first of its row,
    // gets that of number 106 after it less one.
    EXPECT_THAT((std::array{arrival(2), arrival(5), arrival(12)}), ElementsAre(101'001, 105'999, 112'000));
    auto const status = corrector.GetStatus(false);
    EXPECT_EQ(status.CorrectedPackets, 2u);
    EXPECT_EQ(status.LostPackets, 0u);
}

TEST_F(Fec, ARestartFlushesTheRingAndForgetsWaitingFec)
{
    // With two of five lost, the FEC packet has to wait. The restarted stream brings only 1000 to
    // 1003, so FEC kept from before would lack just 1004 and append a packet mixed from both
    // streams.
    auto const wire = Protect(Media(1000, 5), 0, 5, {3, 4});
    auto const restarted = RtpStream(RandomBytes(40), {.sequenceNumber = 1000}, 10);
    for (bool const byDrain : {true, false}) {
        Feed(wire);
        if (byDrain)
            corrector.Drain(true);
        else
            Feed({RtpBytes({998}, Bytes(10))});
        // Drain(true) discards what the ring holds, while number 998, from behind the ring's
        // first, makes it deliver its three packets.
        EXPECT_EQ(output.Take().size(), byDrain ? 0u : 3u);
        Feed(restarted);
        EXPECT_EQ(Drained().back(), restarted.back());
    }
}

TEST_F(Fec, FecThatIsFarAheadWaitsForItsMediaButNotForARestartedSenders)
{
    auto const media = Media(65000, 1000);
    auto wire = Protect(media, 5, 4, {20, 21, 26, 27, 32, 33, 534, 535, 536, 537, 538, 990});
    auto const firstMedia = std::stable_partition(wire.begin(), wire.end(), IsFec);
    std::stable_partition(wire.begin(), firstMedia, std::not_fn(IsRowFec));
    std::vector const fec(wire.begin(), firstMedia); // all columns, then all rows
    for (int const mediaFirst : {0, 1}) {
        Feed({firstMedia, firstMedia + mediaFirst}, 0);
        Feed(fec, 0);
        Feed({firstMedia + mediaFirst, wire.end()}, 0);
        EXPECT_TRUE(Drained() == media) << mediaFirst;
    }

    auto restarted = RtpStream(RandomBytes(1000), {.sequenceNumber = 65000}, 10);
    // The hole at 65050 lies among the numbers that the old FEC covers: if that were still
    // waiting, it would fill the hole with a wrong packet.
    restarted.erase(restarted.begin() + 50);
    for (bool const byDrain : {true, false}) {
        Feed(fec, 0);
        if (byDrain)
            corrector.Drain(true);
        // Without a drain, age has to rule the old FEC out: the new media arrives two seconds of
        // clock ticks after the FEC's time of 0.
        Feed(restarted, byDrain ? 0 : 2 * Pcr::CLOCK_FREQUENCY);
        EXPECT_TRUE(Drained() == restarted) << byDrain;
    }
}

TEST_F(Fec, IgnoresFecThatIsMalformed)
{
    auto const wire = Protect(Media(0, 5), 0, 5, {2});
    Bytes const& good = wire.back();
    auto const changed = [&](size_t offset, unsigned char value) {
        Bytes packet = good;
        packet[offset] = value;
        return packet;
    };
    Feed({wire.begin(), wire.end() - 1});
    // In turn: one byte short of the 28 that both headers take, too short even for RTP, the
    // extension bit set, a recovered length far beyond the packet, FEC type 1, and an offset of
    // 255 instead of 1.
    for (Bytes const& bad : {Bytes(good.begin(), good.begin() + 27), Bytes(3), changed(0, 0x90), changed(14, 0xFF),
                             changed(24, 0x48), changed(25, 0xFF)})
        corrector.AddFecStream2Packet(Arrived(bad));
    // This media packet has the missing number 2, but its extension claims 0xFFFF words that are
    // not there. It must not take the place of the packet still to be rebuilt.
    corrector.AddMediaStreamPacket(Arrived(FromHex("9021 0002 00000000 00000000 0000ffff")));
    EXPECT_TRUE(log.Contains("Unknown FEC type 1"));

    // On the wrong input a good row packet is logged but still used: it is what rebuilds number 2.
    corrector.AddFecStream1Packet(Arrived(good));
    EXPECT_TRUE(log.Contains("Expected FEC column packet but received row"));
    EXPECT_TRUE(Drained() == Media(0, 5));
}

TEST_F(Fec, DoesNotRepairFromAColumnWhoseStartLeavesTheRingMeanwhile)
{
    auto const media = Media(0, 261);
    // The column of 0, 130 and 260 lacks only 260. Placing 260 would move a ring of 256 past 0 to
    // 4, and the repair needs packet 0, so just the 256 received packets come out.
    auto const wire = Protect(media, 130, 3, {256, 257, 258, 259, 260});
    Feed(wire);
    EXPECT_EQ(Drained().size(), 256u);
}

} // namespace
} // namespace Vyr::Test
