/*
 * Tests the RTP packetizers and depacketizers for AAC, AVC, HEVC, raw and PCM data, and the
 * fan-out of received packets. Packetizers send into a Collector; depacketizers are watched
 * through Received, which renumbers packets so that a test can drop or mix them without the
 * sequence check stepping in. Where a format is standard, GStreamer takes the other end and
 * ffmpeg's decoded pictures are compared. The PCM tests run on a fake clock, so they wait until
 * the sender is idle before they count packets.
 */
#include "Media.h"
#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/Range.h"
#include "support/Rtp.h"
#include "support/Witness.h"

#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/es/hevc/HevcDefragmenter.h>
#include <vyr/net/payload/AacPayload.h>
#include <vyr/net/payload/AvcPayload.h>
#include <vyr/net/payload/HevcPayload.h>
#include <vyr/net/payload/PcmRtpPacketizer.h>
#include <vyr/net/payload/RawPayload.h>
#include <vyr/net/payload/RtpDistributer.h>
#include <vyr/net/payload/RtpInput.h>

#include <gmock/gmock.h>

#include <numeric>
#include <random>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Packets = std::vector<RtpPacket>;
using Numbers = std::vector<int>;

// Takes the sequence as an int so that tests can count on past the wrap: 65536 is sent as 0.
RtpPacket MakeRtp(int sequence, ByteView payload, uint32_t timestamp = 0, bool marker = true)
{
    RtpPacket packet = RtpPacket::Allocate(payload.size());
    packet.SetSequenceNumber(static_cast<uint16_t>(sequence));
    packet.SetTimestamp(timestamp);
    packet.SetMarker(marker);
    std::ranges::copy(payload, packet.GetPaddedPayload().begin());
    return packet;
}

std::vector<size_t> PayloadSizes(Packets const& packets)
{
    std::vector<size_t> sizes;
    for (RtpPacket const& packet : packets)
        sizes.push_back(packet.GetPayloadSize());
    return sizes;
}

/// What a depacketizer delivers.
struct Received {
    // The callbacks keep this, so the object must not move, and the depacketizer must get no more
    // packets once it is gone. A unit and its info are stored together, which gives them the same
    // index.
    explicit Received(RtpDepacketizer& depacketizer) : m_Depacketizer(depacketizer)
    {
        depacketizer.Subscribe([this](ByteSlice const& data, ByteSlice const& info) {
            units.push_back(ToBytes(data));
            infos.push_back(ToBytes(info));
        });
        depacketizer.SubscribeAu([this](AccessUnit const& unit) { timestamps.push_back(unit.GetPts().GetBase()); });
    }

    /// Numbers the packets on from 1, which needs no probation.
    void Put(Packets const& packets)
    {
        for (RtpPacket const& packet : packets) {
            // Works on a clone, since one list of packets may be put several times and must keep
            // its own numbers.
            RtpPacket copy(packet.GetData().Clone());
            copy.SetSequenceNumber(++m_Sequence);
            m_Depacketizer.PutPacket(copy);
        }
    }

    std::vector<Bytes> units;
    std::vector<Bytes> infos;
    std::vector<uint64_t> timestamps;

private:
    RtpDepacketizer& m_Depacketizer;
    // Runs on across calls of Put, so packets put one call after another form one gapless
    // sequence.
    uint16_t m_Sequence = 0;
};

// GStreamer reads and writes RTP in files with the framing of RFC 4571.

Packets GstreamerPays(std::string const& path, std::string const& elements)
{
    Bytes const stream = ReadFile(Generate("gst-launch-1.0 -q filesrc location=" + Quote(path) + " ! " + elements +
                                               " ! rtpstreampay ! filesink location=\"$OUT\"",
                                           "rtp"));
    Packets packets;
    for (Bytes const& packet : SplitFramedRtp(stream))
        packets.emplace_back(ToSlice(packet));
    return packets;
}

Bytes GstreamerDepays(Packets const& packets, std::string const& caps, std::string const& elements)
{
    Bytes stream;
    for (RtpPacket const& packet : packets) {
        size_t const size = packet.GetData().size();
        // Each packet is preceded by its size as two big-endian bytes, so it may have 65535 bytes
        // at most.
        Append(stream, Bytes{static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
        Append(stream, packet.GetData());
    }
    TempDir const dir;
    // The framed stream holds nothing but packets, so the media type and clock rate have to be
    // given as caps.
    CommandOutput("gst-launch-1.0 -q filesrc location=" + dir.Write("in", stream) + " ! " +
                  Quote("application/x-rtp-stream," + caps) + " ! rtpstreamdepay ! " + elements +
                  " ! filesink location=" + dir.Path("out"));
    return ReadFile(dir.Path("out"));
}

// Joins the lists; it does not add their elements.
Numbers operator+(Numbers left, Numbers const& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(RtpDepacketizer, ValidatesAndOrdersTheSequence)
{
    struct Case {
        char const* name;
        Numbers arriving;
        Numbers delivered;
        // How often the depacketizer is expected to give up its sequence and begin again.
        size_t resets = 0;
    };
    // With number 2 missing, ten later packets are held back, and the longer run shows that more
    // arrivals release them. Arrivals count, not distinct numbers: in "duplicates during a gap"
    // only six numbers wait, yet twelve packets are enough. A far number alone is dropped as a
    // stray. If its successor follows, the sequence restarts there, and the first packet, 5002, is
    // lost as probation. A jump a little way back looks like late packets at first, so 20 to 30
    // are dropped before 31 is accepted.
    Case const cases[] = {
        {"number 1 needs no probation", {1, 2, 3}, {1, 2, 3}},
        {"any other does", {5, 6, 7}, {6, 7}},
        {"late", {9, 10, 12, 13, 11}, {10, 11, 12, 13}},
        {"duplicates", {1, 2, 2, 4, 4, 1, 3}, {1, 2, 3, 4}},
        {"ten wait for a gap", Numbers{1} + Range<int>(3, 12), {1}},
        {"a loss costs one packet", Numbers{1} + Range<int>(3, 20), Numbers{1} + Range<int>(3, 20)},
        {"duplicates during a gap", Numbers{1, 1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}, Numbers{1} + Range<int>(3, 8)},
        {"two losses", Numbers{1, 3, 4} + Range<int>(6, 30), Numbers{1, 3, 4} + Range<int>(6, 30)},
        {"late across the wrap", {65532, 65533, 0, 65535, 1, 65534, 2}, Range<int>(65533, 65538)},
        {"lost at the wrap", Numbers{65533, 65534} + Range<int>(65536, 65550),
         Numbers{65534} + Range<int>(65536, 65550)},
        {"a stray", {1, 2, 9000, 3}, {1, 2, 3}},
        {"a restart", {1, 2, 5002, 5003, 5004, 5005}, {1, 2, 5003, 5004, 5005}, 1},
        {"a restart a little way back", Range<int>(1, 50) + Range<int>(20, 35), Range<int>(1, 50) + Range<int>(31, 35),
         1},
    };
    for (Case const& test : cases) {
        // Made anew for each case, so that the resets counted below are those of this case alone.
        LogCapture log;
        RawRtpDepacketizer depacketizer;
        Received received(depacketizer);
        // Each packet is a complete raw frame: a length of 1, then one byte. Its timestamp repeats
        // its sequence number, so the collected timestamps tell which packets came through and in
        // what order.
        for (int sequence : test.arriving)
            depacketizer.PutPacket(MakeRtp(sequence, FromHex("0001 AA"), static_cast<uint16_t>(sequence)));

        std::vector<uint64_t> expected;
        for (int sequence : test.delivered)
            expected.push_back(static_cast<uint16_t>(sequence));
        EXPECT_EQ(received.timestamps, expected) << test.name;
        EXPECT_EQ(log.Count("Init rtp sequence."), test.resets) << test.name;
        EXPECT_TRUE(log.Contains("expectedSeq 2, m_LastProcessSeq 65537, m_ReOrderTryCounter 0")) << test.name;
    }
}

TEST(RtpDepacketizer, DropsPacketsThatEndInsideTheirHeader)
{
    RawRtpDepacketizer depacketizer;
    Received received(depacketizer);
    // In turn: no bytes, a cut fixed header, an announced extension that is missing, and one that
    // claims 65535 words.
    for (char const* hex :
         {"", "80 60 00", "90 60 0001 00000000 00000000", "90 60 0001 00000000 00000000 0003 FFFF 01"})
        depacketizer.PutPacket(RtpPacket(HexSlice(hex)));
    // The broken packets with a readable number carry 1 as well. They must not use it up, or this
    // packet would be dropped as a duplicate.
    depacketizer.PutPacket(MakeRtp(1, FromHex("0001 AA")));
    EXPECT_THAT(received.units, ElementsAre(Bytes{0xAA}));
    EXPECT_THAT(received.infos, ElementsAre(IsEmpty()));
}

TEST(FrameInfo, ArrivesWithItsFrameWhateverTheSizes)
{
    Bytes const frame = RandomBytes(1440, 2);
    for (size_t maxSize : {size_t{1460}, size_t{1001}, size_t{20}}) {
        // The sizes sit around the limits. At 1460 a packet has room for 1456 bytes of info behind
        // the four-byte extension header, and 2912 fills two. At 1001, 997 bytes would fit only
        // without their padding to 1000.
        for (size_t size : {0, 100, 997, 1452, 1456, 2912, 3000}) {
            Collector<RtpPacket> packets;
            AacRtpPacketizer packetizer;
            packetizer.Subscribe(packets);
            packetizer.SetRtpPacketMaxSize(maxSize);
            Bytes info = RandomBytes(size);
            packetizer.SetExtraFrameInfo(Pcr(2000, 0), ToSlice(info));
            // The info belongs to PTS 2000 and must travel once, with the first of the two frames
            // that have this PTS.
            for (uint64_t pts : {1000, 2000, 2000})
                packetizer.PutData(ToSlice(frame), Pcr(pts, 0));
            // The maximum size leaves out the fixed RTP header of 12 bytes.
            for (RtpPacket const& packet : packets.Items())
                ASSERT_LE(packet.GetData().size(), 12 + maxSize);

            AacRtpDepacketizer depacketizer;
            Received received(depacketizer);
            received.Put(packets.Items());
            // An extension is counted in words, so info arrives with zeros up to the next multiple
            // of four: 997 bytes become 1000.
            info.resize((size + 3) / 4 * 4);
            EXPECT_THAT(received.units, ElementsAre(frame, frame, frame)) << maxSize << ' ' << size;
            EXPECT_THAT(received.infos, ElementsAre(IsEmpty(), info, IsEmpty())) << maxSize << ' ' << size;
        }
    }
}

TEST(FrameInfo, TravelsInNumberedPiecesAndIsDroppedWithoutOneOfThem)
{
    Collector<RtpPacket> sent;
    RawRtpPacketizer packetizer;
    packetizer.Subscribe(sent);
    packetizer.SetExtraFrameInfo(Pcr(1000, 0), ToSlice(RandomBytes(3000)));
    packetizer.PutData(ToSlice(RandomBytes(10)), Pcr(1000, 0));

    std::vector<std::string> heads;
    for (RtpPacket const& packet : sent.Items())
        heads.push_back(ToHex(packet.GetData().Sub(0, 16)));
    // The last four bytes are the extension header. Its first byte numbers the piece; the second
    // is 2 on the first piece, 0 in the middle and 1 on the last. The lengths 016c, 016c and 0016
    // are 364, 364 and 22 words, together 3000 bytes. The last packet also carries the marker.
    ASSERT_THAT(heads, ElementsAre("90600000000003e84f1e92a00002016c", "90600001000003e84f1e92a00100016c",
                                   "90e00002000003e84f1e92a002010016"));

    for (size_t kept : {0, 1}) {
        RawRtpDepacketizer depacketizer;
        Received received(depacketizer);
        // Put numbers the two packets without a gap, so the missing piece can be noticed only by
        // the extension header. The frame itself must still arrive, with empty info.
        received.Put({sent[kept], sent[2]});
        EXPECT_THAT(received.infos, ElementsAre(IsEmpty())) << kept;
    }
}

TEST(FrameInfo, ForgetsFramesThatNeverComplete)
{
    FrameInfoAssembler assembler;
    // Runs once more than the limit, which pushes out the oldest timestamp, 0, and keeps 1. The id
    // 3 marks a piece that is both first and last.
    for (uint32_t timestamp = 0; timestamp <= FrameInfoAssembler::MAX_WAITING_FRAMES; ++timestamp)
        assembler.ProcessExtension(3, FromHex("01020304"), timestamp);
    EXPECT_EQ(assembler.Take(0).size(), 0u);
    EXPECT_EQ(assembler.Take(1).size(), 4u);
}

TEST(RtpPacketizer, RefusesWhatItCannotCarry)
{
    LogCapture log;
    Collector<RtpPacket> packets;
    AacRtpPacketizer aac;
    RawRtpPacketizer raw;
    AvcRtpPacketizer avc;
    aac.Subscribe(packets);
    raw.Subscribe(packets);
    avc.Subscribe(packets);

    aac.SetExtraFrameInfo(Pcr(0, 0), ToSlice(Bytes(256 * 1456)));
    // The size field of an AAC unit has 13 bits, so 8191 is the largest size it can state.
    aac.PutData(ToSlice(Bytes(8192)), Pcr(0, 0));
    // One byte too many for the 16-bit length that starts a raw packet.
    raw.PutData(ToSlice(Bytes(65536)), Pcr(0, 0));
    // Two bytes hold that length and leave no room for data.
    raw.SetRtpPacketMaxSize(2);
    raw.SetExtraFrameInfo(Pcr(0, 0), ToSlice(Bytes(1)));
    raw.PutData(ToSlice(Bytes(1)), Pcr(0, 0));
    avc.SetRtpPacketMaxSize(0);
    avc.ProcessNal(AvcNal(HexSlice("65 01 02")), Pcr(0, 0), true, true);
    avc.ProcessAu(AccessUnit());

    EXPECT_EQ(packets.Count(), 0u);
    // Seven calls above hand over info or data, and the log has as many lines; changing the
    // maximum size adds none.
    EXPECT_EQ(log.Lines().size(), 7u);
    EXPECT_EQ(log.Lines().back(), "Invalid AvcAu.");
}

TEST(RawPayload, ALostPacketCostsOnlyItsOwnFrame)
{
    Collector<RtpPacket> sent;
    RawRtpPacketizer packetizer;
    packetizer.Subscribe(sent);
    packetizer.PutData(ToSlice(RandomBytes(3000)), Pcr(1, 0));
    // Each packet begins with a two-byte length, so 3000 bytes travel as 1458, 1458 and 84.
    EXPECT_THAT(PayloadSizes(sent.Items()), ElementsAre(1460, 1460, 86));
    // The length is that of the whole frame, 3000, even in the last packet.
    EXPECT_EQ(ToHex(sent[2].GetPayload().Sub(0, 2)), "0bb8");
    Bytes const longest = RandomBytes(65535);
    packetizer.PutData(ToSlice(longest), Pcr(2, 0));

    for (int lost : {0, 1, 2}) {
        Packets packets = sent.Items();
        // Only the first frame loses a packet. Received closes the gap in the numbers, so the
        // depacketizer has to notice the loss from the lengths and timestamps, and still deliver
        // the second frame whole.
        packets.erase(packets.begin() + lost);
        RawRtpDepacketizer depacketizer;
        Received received(depacketizer);
        received.Put(packets);
        EXPECT_TRUE(received.units == std::vector<Bytes>{longest}) << lost;
    }
}

TEST(AacPayload, ReportsUnitsItCannotRebuild)
{
    LogCapture log;
    AacRtpDepacketizer depacketizer;
    Received received(depacketizer);
    // The first two bytes give the size of the unit headers in bits, and a unit header holds the
    // size shifted left by 3. So the packets have two units; two bytes announced but one present;
    // one announced but 11000 present; no unit header; and finally one sound unit.
    received.Put({MakeRtp(0, FromHex("0020 0008 0008 AA BB")), MakeRtp(0, FromHex("0010 0010 AA")),
                  MakeRtp(0, Join({FromHex("0010 0008"), Bytes(11000)})), MakeRtp(0, FromHex("0010")),
                  MakeRtp(0, FromHex("0010 0008 CC"))});
    EXPECT_THAT(received.units, ElementsAre(Bytes{0xCC}));
    EXPECT_EQ(log.Count("Currently just support one RTP with single AU."), 1u);
    EXPECT_EQ(log.Count("The length of the AU is not correct"), 1u) << "the second is held back for a second";
}

TEST(AacPayload, InteroperatesWithGstreamer)
{
    auto const frames = Media::AacFrames();
    // At 192 kbit/s a frame has about 512 bytes, so 200 forces fragments while 1460 usually takes
    // a frame whole.
    for (size_t maxSize : {1460, 200}) {
        AacRtpDepacketizer depacketizer;
        Received received(depacketizer);
        // GStreamer's mtu includes the RTP header, unlike SetRtpPacketMaxSize below, so the two
        // directions cut at different places.
        received.Put(GstreamerPays(Media::AdtsFile(), "aacparse ! rtpmp4gpay mtu=" + std::to_string(maxSize)));
        EXPECT_TRUE(received.units == frames) << maxSize;

        Collector<RtpPacket> packets;
        AacRtpPacketizer packetizer;
        packetizer.Subscribe(packets);
        packetizer.SetRtpPacketMaxSize(maxSize);
        // A frame of 1024 samples at 48 kHz lasts 1920 ticks of the 90 kHz clock.
        for (size_t index = 0; index < frames.size(); ++index)
            packetizer.ProcessAu(AccessUnit(ToSlice(frames[index]), Pcr(1920 * index, 0), Pcr()));
        EXPECT_TRUE(GstreamerDepays(packets.Items(),
                                    "media=audio,clock-rate=90000,encoding-name=MPEG4-GENERIC,payload=98,mode=AAC-hbr,"
                                    "streamtype=(string)5,config=(string)1190,sizelength=(string)13,"
                                    "indexlength=(string)3,indexdeltalength=(string)3",
                                    "rtpmp4gdepay") == Join(frames))
            << maxSize;
    }
}

TEST(NalPayload, CutsOnlyWhatDoesNotFit)
{
    Collector<RtpPacket> sent;
    AvcRtpPacketizer packetizer;
    packetizer.Subscribe(sent);
    Bytes const start = FromHex("00000001");
    // The first two start codes enclose an empty unit, which must produce no packet. The next
    // units are exactly as large as a packet, one byte larger, and much larger.
    Bytes const unit = Join({start, start, Bytes(1460, 0x06), start, Bytes(1461, 0x41), start, Bytes(5000, 0x65)});
    packetizer.ProcessAu(AvcAu(ToSlice(unit), Pcr(0, 0), {}));

    // A fragment spends two bytes on its own headers and leaves out the unit's first byte. Of 1461
    // bytes, 1460 remain and are cut into 1458 and 2, giving payloads of 1460 and 4.
    EXPECT_THAT(PayloadSizes(sent.Items()), ElementsAre(1460, 1460, 4, 1460, 1460, 1460, 627));
    std::string heads;
    for (RtpPacket const& packet : sent.Items())
        heads += ToHex(packet.GetPayload().Sub(0, 2)) + (packet.GetMarker() ? "M" : " ");
    // In 5c81 the first byte keeps the importance bits of 41 and has the fragment type 28; the
    // second has the start flag and type 1. 41 in that place has the end flag instead. Only the
    // last packet of the access unit has the marker.
    EXPECT_EQ(heads, "0606 5c81 5c41 7c85 7c05 7c05 7c45M");
}

TEST(NalPayload, GstreamerReadsOurVideo)
{
    auto const check = [](RtpPacketizer&& packetizer, Defragmenter&& defragmenter, std::string const& path,
                          std::string const& digits) {
        Collector<RtpPacket> packets;
        packetizer.Subscribe(packets);
        Media::ForEachAu(std::move(defragmenter), path, [&](AccessUnit const& unit) {
            // Puts a header extension into the stream, which GStreamer has to skip without harm to
            // the picture.
            packetizer.SetExtraFrameInfo(unit.GetPts(), ToSlice(RandomBytes(40)));
            packetizer.ProcessAu(unit);
        });
        Bytes const stream =
            GstreamerDepays(packets.Items(), "media=video,clock-rate=90000,encoding-name=H" + digits,
                            "rtph" + digits + "depay ! video/x-h" + digits + ",stream-format=byte-stream");
        TempDir const dir;
        auto const pictures = DecodedFrames(dir.Write("out." + digits, stream));
        EXPECT_EQ(pictures.size(), Media::PICTURE_COUNT) << digits;
        EXPECT_EQ(pictures, DecodedFrames(path)) << digits;
    };
    check(AvcRtpPacketizer(), AvcDefragmenter(), Media::AvcFile(), "264");
    check(HevcRtpPacketizer(), HevcDefragmenter(), Media::HevcFile(), "265");
}

TEST(NalPayload, ReadsHevcFromGstreamer)
{
    Packets const packets = GstreamerPays(Media::HevcFile(), "h265parse ! rtph265pay aggregate-mode=none");
    HevcRtpDepacketizer depacketizer;
    Received received(depacketizer);
    received.Put(packets);
    // The byte 60 gives type 48, an aggregation packet, here with a delimiter of three bytes. 62
    // gives type 49, a fragment, here with a start flag but no data. With the repeated first
    // packet they must not add an eleventh unit.
    received.Put({MakeRtp(0, FromHex("6001 0003 460150")), MakeRtp(0, FromHex("6201 93")), packets.front()});

    ASSERT_EQ(received.units.size(), Media::PICTURE_COUNT);
    for (Bytes const& unit : received.units)
        EXPECT_THAT(ToHex(unit), testing::StartsWith("000000014601")) << "the delimiter of three bytes";
    TempDir const dir;
    EXPECT_EQ(DecodedFrames(dir.Write("out.hevc", Join(received.units))), DecodedFrames(Media::HevcFile()));
}

TEST(NalPayload, KeepsWhatIsSoundInMalformedAvcPackets)
{
    LogCapture log;
    AvcRtpDepacketizer depacketizer;
    Received received(depacketizer);
    // Type 24 packets join several units, each behind its size: the first holds a sound delimiter
    // and then a size of 10 with one byte left. 7C 85 88 and 7C 45 99 are the two halves of one
    // unit, whose first byte is rebuilt as 65. The packets between are cut short, empty or of type
    // 25, and must not disturb what was collected.
    for (char const* hex : {"18 0002 09F0 000A CC", "18 00", "18 0001", "7C 85", "19 00", "", "7C 85 88", "7C 45 99"})
        received.Put({MakeRtp(0, FromHex(hex), 7)});
    // A new timestamp ends the unit of time 7. The one begun here is not delivered, although its
    // packet has the marker.
    received.Put({MakeRtp(0, FromHex("18 0002 09F0 0002 6588"), 8)});

    EXPECT_THAT(received.units, ElementsAre(FromHex("00000001 09F0 00000001 65 88 99")));
    EXPECT_THAT(received.timestamps, ElementsAre(7));
    for (char const* line : {"Nal size exceeds length: 10 1", "Invalid data length.", "Too short data for FU-A",
                             "Invalid data type 25, maybe not support."})
        EXPECT_EQ(log.Count(line), 1u) << line;
}

TEST(RtpDepacketizer, RecoversFromRandomPackets)
{
    LogCapture log;
    std::mt19937 random(1);
    AacRtpDepacketizer aac;
    AvcRtpDepacketizer avc;
    HevcRtpDepacketizer hevc;
    RawRtpDepacketizer raw;
    for (unsigned sequence = 1; sequence <= 5000; ++sequence) {
        RtpPacket packet(ToSlice(RandomBytes(12 + random() % 40, sequence)));
        // Leaves the version, padding and extension bits random but allows one CSRC at most, so
        // that fewer packets fail on their header alone.
        packet.GetData()[0] &= 0xF1;
        // Adding 0 to 2 to the count produces gaps, duplicates and reordering.
        packet.SetSequenceNumber(static_cast<uint16_t>(sequence + random() % 3));
        if (packet.HasExtension() && packet.GetData().size() > 16)
            StoreBe16(&packet.GetData()[14], random() % 8);
        for (RtpDepacketizer* depacketizer : std::initializer_list<RtpDepacketizer*>{&aac, &avc, &hevc, &raw})
            depacketizer->PutPacket(packet);
    }
    // Subscribes only after the noise, so just the sound packets below are recorded.
    Received received(raw);
    for (int sequence = 5010; sequence < 5040; ++sequence)
        raw.PutPacket(MakeRtp(sequence, FromHex("0001 AA"), sequence));
    // Up to ten of the thirty packets may be lost while the depacketizer finds the new sequence,
    // but the end must arrive.
    ASSERT_GE(received.timestamps.size(), 20u);
    EXPECT_EQ(received.timestamps.back(), 5039u);
}

class PcmPayload : public testing::Test {
protected:
    // Six samples for two channels at three bytes each, which is 125 microseconds at 48 kHz.
    static constexpr size_t PACKET_BYTES = 36;

    PcmPayload()
    {
        packetizer.Subscribe(packets);
        // Must leave nothing behind: 100 bytes are not a whole number of six-byte sample pairs, so
        // a rest would shift the sound that follows.
        packetizer.PutData(ToSlice(Bytes(100)), Pcr()); // no format yet
        AudioCodecInfo_t info;
        info.sampleRate = 48000;
        info.channelConfig = AudioCodecInfo_t::ChannelConfig_e::Stereo;
        info.bitsPerSample = AudioCodecInfo_t::AudioBitsPerSample_e::Bits24;
        packetizer.PutAudioInfo(info);
    }

    void ExpectToSettleAt(size_t count)
    {
        EXPECT_TRUE(packets.WaitForCount(count));
        // Once the sender waits for the clock again it has sent what is due, so the second count
        // also catches packets beyond the expected number.
        EXPECT_TRUE(WaitFor([&] { return clock.IsAwaited(); }));
        EXPECT_EQ(packets.Count(), count);
    }

    // Declared before the packetizer and so destroyed after it, since the packetizer uses the
    // clock and the collector until its end.
    FakeClock clock;
    Collector<RtpPacket> packets;
    PcmRtpPacketizer packetizer;
};

TEST_F(PcmPayload, GstreamerReadsEverySampleHoweverTheBlocksAreCut)
{
    ByteSlice const sound = ToSlice(RandomBytes(100 * PACKET_BYTES));
    // The blocks grow from 1 byte by 7 each time, so most of them end inside a sample or a packet.
    for (size_t offset = 0, size = 1; offset < sound.size(); offset += size, size += 7)
        packetizer.ProcessAu(AccessUnit(sound.Sub(offset, size), Pcr(), Pcr()));
    // The sound lasts 12.5 ms, and 13 ms is time enough for 104 packets.
    clock.Advance(13);
    ASSERT_TRUE(packets.WaitForCount(100));

    // The timestamp counts the samples up to the end of the packet, so the first is 6 and the
    // hundredth 600.
    EXPECT_EQ(packets[0].GetTimestamp(), 6u);
    EXPECT_EQ(packets[99].GetTimestamp(), 600u);
    EXPECT_EQ(packets[99].GetPayloadType(), 99);
    EXPECT_TRUE(GstreamerDepays(packets.Items(), "media=audio,clock-rate=48000,encoding-name=L24,channels=2",
                                "rtpL24depay") == ToBytes(sound));
}

TEST_F(PcmPayload, KeepsToTheClockAndShedsABacklog)
{
    clock.Advance(1000); // silence earns no burst
    packetizer.PutData(ToSlice(Bytes(100 * PACKET_BYTES)), Pcr());
    ExpectToSettleAt(1);
    // Eight more packets are due and 100 microseconds are left over. The next 25 complete another
    // 125, so the remainder must not be lost.
    clock.AdvanceMicroseconds(8 * 125 + 100);
    ExpectToSettleAt(9);
    clock.AdvanceMicroseconds(25);
    ExpectToSettleAt(10);

    packetizer.Stop();
    packetizer.ProcessAu(AccessUnit(ToSlice(Bytes(PACKET_BYTES)), Pcr(), Pcr()));
    // 90 of the first 100 packets are still unsent, and these make it 2000. The packet given to
    // ProcessAu while stopped is not part of that sum.
    packetizer.PutData(ToSlice(Bytes(1910 * PACKET_BYTES)), Pcr());
    clock.Advance(1000);
    EXPECT_EQ(packets.Count(), 10u);
    packetizer.Start();
    // Of the 2000 packets, 401 leave without the clock moving after the start, and 1599 do not.
    ExpectToSettleAt(10 + 2000 - 1599);
}

TEST_F(PcmPayload, KeepsOnlyTheNewestSoundWhileStopped)
{
    packetizer.Stop();
    packetizer.PutData(ToSlice(Bytes((PcmRtpPacketizer::MAX_STOPPED_BACKLOG + 7) * PACKET_BYTES)), Pcr());
    packetizer.Start();
    ASSERT_TRUE(packets.WaitForCount(1));
    packetizer.Stop();
    // The seven oldest packets were dropped but still used up the numbers 0 to 6, so a receiver
    // sees them as lost.
    EXPECT_EQ(packets[0].GetSequenceNumber(), 7);
}

TEST(RtpFanOut, AnInputFeedsBothListsAndTheDistributerOne)
{
    // Start and Stop do nothing, as the test passes in packets itself through SendPacket.
    struct Port : RtpInput {
        void Start() override {}
        void Stop() override {}
        using RtpInput::SendPacket;
    } port;
    RtpDistributer distributer;
    std::string calls;
    auto const note = [&](char letter) { return [&calls, letter](PacketView const&) { calls += letter; }; };
    port.SubscribeRtcp(note('.'));
    port.Subscribe({&distributer, &RtpDistributer::PutPacket});
    distributer.SubscribeAvc(note('v'));
    distributer.SubscribeHevc(note('h'));
    distributer.SubscribeAac(note('a'));
    distributer.SubscribeMetaData(note('m'));

    // Types 0 to 3 select AVC, HEVC, AAC and metadata; 4, 5 and 96 have no listener at the
    // distributer.
    for (uint8_t type : {0, 1, 2, 3, 4, 5, 96}) {
        RtpPacket packet = RtpPacket::Allocate(0);
        packet.SetPayloadType(type);
        port.SendPacket(packet);
    }
    port.SendPacket(RtpPacket());
    // The dot stands for the listener added through SubscribeRtcp, which gets each of the eight
    // packets, and before the distributer does. The empty packet adds a dot but no letter.
    EXPECT_EQ(calls, ".v.h.a.m....");
}

} // namespace
} // namespace Vyr::Test
