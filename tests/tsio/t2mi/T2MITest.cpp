/*
 * Tests a T2MIRealtimeExtractor with T2-MI packets built here and with a recording, comparing the
 * transport packets that reach a PacketSink. Synthetic input is nested as the real one is:
 * numbered user packets go into a baseband frame, that into a T2-MI packet with its CRC-32, and
 * that either straight to PutBuffer or through carrying packets of PID 64 to PutTsPacket. The
 * extractor keeps partial data between calls, so the order of frames within a test is part of its
 * input. Tests that need the recording require the capture first.
 */
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "tests/tsio/Packets.h"

#include <qen/Crc.h>
#include <vyr/tsio/t2mi/T2MIRealtimeExtractor.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

// Puts a 6-byte header before the payload and a CRC-32 after it: 3 bytes of payload make a packet
// of 13. The length is in bits in a 16-bit field, which limits the payload to 8191 bytes.
Bytes T2mi(uint8_t type, ByteView payload)
{
    Bytes packet = Join({{type, 0, 0, 0, 0, 0}, ToBytes(payload), Bytes(4)});
    StoreBe16(&packet[4], payload.size() * 8);
    // Comes after the length is stored, because the CRC covers the header too; only its own four
    // bytes are left out.
    StoreBe32(&packet[packet.size() - 4], Qen::Crc::Mpeg2(ByteView(packet).first(packet.size() - 4)));
    return packet;
}

struct FrameFields {
    // The defaults suit the extractor as the fixture leaves it, so a test names only the field it
    // varies.
    uint8_t plp = 0;
    // Adds one zero byte after each user packet, which makes it 188 bytes long instead of 187.
    bool npd = false;
    uint8_t mode = 1;
};

/// A baseband frame with the bytes from `begin` to `end` of the user packets of a NumberedStream.
Bytes Frame(size_t begin, size_t end, FrameFields const& fields = {})
{
    // Built from packet 0 even if `begin` is far in, so that offsets mean the same place in every
    // frame and consecutive ranges join up.
    Bytes userPackets;
    for (uint32_t number = 0; userPackets.size() < end; ++number) {
        // The sync byte is left out, as high efficiency mode does not carry it.
        Append(userPackets, ByteView(NumberedStream(1, number)).subspan(1));
        userPackets.resize(userPackets.size() + fields.npd);
    }
    size_t const size = 187 + fields.npd;
    // Bytes before the first user packet that starts in this frame. For begin 200 and size 187
    // that is 187 - 13 = 174; the outer modulo turns 187 into 0 when `begin` is itself a start.
    size_t const lead = (size - begin % size) % size;

    Bytes payload{0, fields.plp, 0, uint8_t(0xF0 | fields.npd << 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    StoreBe16(&payload[7], (end - begin) * 8);
    // A frame in which no user packet starts says 0xFFFF: from 200 to 300 the lead of 174 exceeds
    // the 100 bytes there are.
    StoreBe16(&payload[10], lead < end - begin ? lead * 8 : 0xFFFF);
    // CRC-8 bit by bit over the ten bytes of the baseband header. The last is still zero here and
    // supplies the eight bits that flush the remainder.
    unsigned remainder = 0;
    for (size_t bit = 3 * 8; bit < 13 * 8; ++bit) {
        remainder = remainder << 1 | (payload[bit / 8] >> (7 - bit % 8) & 1);
        remainder ^= remainder & 0x100 ? 0x1D5 : 0;
    }
    // The mode is not stored openly but XORed into the CRC-8, so a receiver learns it from what
    // the check leaves over.
    payload[12] = uint8_t(remainder ^ fields.mode);
    Append(payload, ByteView(userPackets).subspan(begin, end - begin));
    Append(payload, Bytes(5)); // padding
    return T2mi(0, payload);
}

class T2MI : public testing::Test {
protected:
    T2MI() { extractor.Subscribe(sink); }

    /// The next packet of PID 64.
    TsPacket Carrier(bool unitStart, ByteView payload)
    {
        TsPacket packet;
        packet.InitHeader(64, unitStart);
        // Numbers packets as they are built, modulo 16, so they must be put in that order unless a
        // test wants a gap.
        packet.SetContinuityCounter(counter++ & 0x0F);
        packet.BuildAdaptationFieldAndPayload(ToSlice(payload));
        return packet;
    }

    /// What the extractor makes of the T2-MI packets of a recording, less those at the given places.
    std::vector<Bytes> ExtractBroadcast(std::set<size_t> const& dropped = {})
    {
        // The same extractor serves every call within a test, so a later run starts from what the
        // earlier one left in it.
        extractor.SetPlpId(102);
        size_t place = 0;
        for (TsPacket const& packet : SplitPackets(ReadFile(CapturePath("t2mi.ts"))))
            if (packet.GetPid() == 64 && !dropped.contains(place++))
                extractor.PutTsPacket(packet);
        // Counts dropped packets as well, since `place` advances for each packet of PID 64 before
        // the lookup.
        carrierCount = place;
        Bytes const stream = sink.Take();
        std::vector<Bytes> packets;
        for (size_t offset = 0; offset < stream.size(); offset += TsPacket::SIZE)
            packets.emplace_back(stream.begin() + offset, stream.begin() + offset + TsPacket::SIZE);
        return packets;
    }

    unsigned counter = 0;
    size_t carrierCount = 0;
    // Declared before the extractor that delivers to it, and so destroyed after it.
    PacketSink sink;
    T2MIRealtimeExtractor extractor;
};

TEST_F(T2MI, ABroadcastGivesWhatAnotherExtractorMadeOfIt)
{
    VYR_REQUIRE_CAPTURE("t2mi.ts");
    extractor.SetPlpId(102);
    for (TsPacket const& packet : SplitPackets(ReadFile(CapturePath("t2mi.ts"))))
        if (packet.GetPid() == 64)
            extractor.PutTsPacket(packet);

    // The other began only after the first PMT, and ended 29 packets before the end of the file's last frame, which
    // the end of the file cuts. That frame has no CRC-32 to pass, and its 23 packets do not come out here.
    constexpr size_t BEFORE_PMT = 434, BEFORE_CUT_FRAME = 6;
    Bytes const ours = sink.Take();
    Bytes const theirs = ReadFile(CapturePath("t2mi-plp.ts"));
    // Must hold before the comparison below, which reads as many bytes of ours as theirs has. Of
    // the 29 packets missing at their end, 23 belong to the cut frame, which leaves 6.
    ASSERT_EQ(ours.size(), theirs.size() + (BEFORE_PMT + BEFORE_CUT_FRAME) * TsPacket::SIZE);
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), &ours[BEFORE_PMT * TsPacket::SIZE]));
}

TEST_F(T2MI, LosingCarryingPacketsCostsOnlyWhatTheyCarried)
{
    VYR_REQUIRE_CAPTURE("t2mi.ts");
    // Has to run first: it sets carrierCount, from which the losses below are placed.
    std::vector<Bytes> const clean = ExtractBroadcast();
    std::vector<std::set<size_t>> losses;
    for (size_t const lost : {14, 52}) {
        std::mt19937 random(lost);
        std::set<size_t> dropped;
        // Loops on the size of the set, not on a number of draws, because a place drawn twice is
        // kept once.
        while (dropped.size() < lost)
            dropped.insert(random() % carrierCount);
        losses.push_back(dropped);
    }
    // After a run of 15 the counter comes back to that of the packet before it, as a duplicate's would; after runs of
    // 16, 32 and 48 it shows no gap at all, and only the CRC-32 of the T2-MI packet tells.
    for (size_t const length : {15, 16, 32, 48}) {
        std::set<size_t> runs;
        // Seven runs, starting at each eighth of the recording but the first: with 800 carrying
        // packets, at 100, 200 and so on to 700.
        for (size_t run = 1; run < 8; ++run)
            for (size_t place = 0; place < length; ++place)
                runs.insert(carrierCount * run / 8 + place);
        losses.push_back(runs);
    }

    for (std::set<size_t> const& dropped : losses) {
        std::vector<Bytes> const damaged = ExtractBroadcast(dropped);
        auto next = clean.begin();
        for (Bytes const& packet : damaged) {
            // Searches on from the last match, so the damaged output must be a subsequence of the
            // clean one: a packet altered, out of order or given once too often is not found.
            next = std::find(next, clean.end(), packet);
            ASSERT_NE(next, clean.end()) << dropped.size() << ": " << (&packet - damaged.data()) << " of "
                                         << damaged.size();
            ++next;
        }
    }
}

TEST_F(T2MI, ARepeatedCarryingPacketIsDropped)
{
    Bytes const frame = Frame(0, 2 * 187);
    std::vector<TsPacket> carriers;
    // Pieces of 183 bytes leave room for the pointer byte in the first packet, whose payload is
    // then exactly 184. The 402 bytes of the frame take three packets.
    for (size_t offset = 0; offset < frame.size(); offset += 183) {
        ByteView const piece = ByteView(frame).subspan(offset, std::min<size_t>(183, frame.size() - offset));
        carriers.push_back(offset == 0 ? Carrier(true, Join({{0}, ToBytes(piece)})) : Carrier(false, piece));
    }
    for (TsPacket const& packet : carriers) {
        extractor.PutTsPacket(packet);
        // The same object again, hence with the same continuity counter. Were its bytes appended
        // twice, the CRC-32 of the frame would fail and nothing would come out.
        extractor.PutTsPacket(packet);
    }
    EXPECT_THAT(sink.TakeNumbers(), ElementsAre(0, 1));
}

TEST_F(T2MI, JoinsTheFramesOfOnePipeHoweverTheBytesAreCut)
{
    Bytes expected;
    for (uint32_t number = 0; number < 5; ++number)
        Append(expected, NumberedStream(1, number));
    for (bool const npd : {false, true}) {
        FrameFields const wanted{.npd = npd};
        // Between the wanted pieces lie packets of other types, frames of another PLP, a header of
        // zeros and a frame of mode 0; none may disturb the user packet under way. The last piece
        // ends on a packet boundary, so the stream can be repeated without a reset.
        Bytes const stream = Join({Frame(0, 200, wanted), T2mi(0x10, Bytes(30)), Frame(0, 400, {.plp = 1}),
                                   Frame(200, 300, wanted), T2mi(0, Bytes(13)), Frame(0, 400, {.mode = 0}),
                                   Frame(300, 375, wanted), T2mi(0x20, {}), Frame(375, 5 * (187 + npd), wanted)});
        for (size_t const pieceSize : {size_t{1}, size_t{184}, stream.size()}) {
            for (size_t offset = 0; offset < stream.size(); offset += pieceSize)
                extractor.PutBuffer(ToSlice(stream).Sub(offset, pieceSize), 0);
            EXPECT_EQ(sink.Take(), expected) << npd << ' ' << pieceSize;
        }
    }
}

TEST_F(T2MI, AHalfPacketIsNotFinishedWithAnothersEnd)
{
    // Packet 2 starts at 374, so 26 bytes of it are held when the next frame brings the 48 that
    // end packet 3. Only packets 1, 4 and 7 lie whole within a frame.
    extractor.PutBuffer(Join({Frame(100, 400), Frame(700, 1000), Frame(1200, 1500)}), 0);
    EXPECT_THAT(sink.TakeNumbers(), ElementsAre(1, 4, 7));

    // Four bytes of packet 8 are held and the new frame leads with 183, which would add up to 187:
    // lengths alone could not tell that they belong to different pipes.
    extractor.SetPlpId(1); // whose frame happens to begin where the last one ended
    extractor.PutBuffer(Frame(1500, 1900, {.plp = 1}), 0);
    EXPECT_THAT(sink.TakeNumbers(), ElementsAre(9));
}

TEST_F(T2MI, StartsOnlyWhereAPointerSays)
{
    LogCapture const log;
    uint64_t arrival = 0;
    extractor.Subscribe([&](TsPacket const& packet) { arrival = packet.AsArrival()->GetArrivalRaw(); });
    Bytes const frame = Frame(0, 187);
    ByteView const head = ByteView(frame).first(100), tail = ByteView(frame).subspan(100);

    extractor.PutTsPacket(Carrier(false, head));
    extractor.PutTsPacket(Carrier(false, tail));
    // The pointer skips the 100 bytes of the head as the end of something earlier, so the frame
    // does not start here and its tail completes nothing.
    extractor.PutTsPacket(Carrier(true, Join({{100}, ToBytes(head), T2mi(0x10, {})})));
    extractor.PutTsPacket(Carrier(false, tail));
    EXPECT_EQ(sink.Count(), 0u);

    extractor.PutTsPacket(Carrier(true, Join({{0}, ToBytes(head)})));
    // Every byte is 183, the pointer included, which therefore points just past the 183 bytes that
    // follow it. The frame begun before must survive this.
    extractor.PutTsPacket(Carrier(true, Bytes(184, 183)));
    extractor.PutTsPacket(
        ArrivalTsPacket(Carrier(true, Join({{uint8_t(tail.size())}, ToBytes(tail), {0x10}})).GetData(), 55));
    EXPECT_EQ(sink.Take(), NumberedStream(1));
    // An extracted packet bears the arrival time of the carrying packet that completed it.
    EXPECT_EQ(arrival, 55u);
    EXPECT_EQ(log.Count("Invalid offset size!"), 1u);
}

TEST_F(T2MI, DropsADamagedPacketAndRecovers)
{
    Bytes const clean = Join({Frame(0, 500), Frame(500, 600, {.npd = true}), Frame(600, 1000)});
    extractor.PutBuffer(clean, 0);
    ASSERT_THAT(sink.TakeNumbers(), ElementsAre(0, 1, 4)); // the second frame is of other user packets
    for (size_t position = 0; position < clean.size(); ++position) {
        Bytes damaged = clean;
        damaged[position] ^= 0xFF;
        extractor.PutBuffer(damaged, 0);
        // A damaged length can leave the extractor waiting for bytes that never come; without the
        // reset it would swallow the intact frame put below.
        extractor.ResetReceiveState();
        // Damage costs the T2-MI packet in which it lies, what that completes and the packet under way; damage to a
        // length, all that follows in the buffer. Nothing else comes out.
        std::vector<uint32_t> const numbers = sink.TakeNumbers();
        EXPECT_TRUE(std::ranges::includes(std::vector<uint32_t>{0, 1, 4}, numbers))
            << position << ": " << testing::PrintToString(numbers);
        extractor.PutBuffer(Frame(0, 187), 0);
        ASSERT_EQ(sink.Take(), NumberedStream(1)) << position;
    }
}

TEST_F(T2MI, APacketIsValidOnlyWhenWholeAndUndamaged)
{
    Bytes bytes = T2mi(0x20, FromHex("010203"));
    EXPECT_EQ(ToBytes(T2MIPacket(ToSlice(bytes)).GetPayload()), FromHex("010203"));
    // Covers every cut from no bytes at all to one byte short of the whole.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(T2MIPacket(ToSlice(ByteView(bytes).first(size))).IsValid()) << size;
    // Changes the second payload byte and leaves the length intact, so only the CRC-32 can reveal
    // it.
    bytes[7] ^= 1;
    EXPECT_TRUE(T2MIPacket(ToSlice(bytes)).GetPayload().empty());
}

} // namespace
} // namespace Vyr::Test
