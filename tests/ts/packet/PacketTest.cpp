/*
 * Checks the bits that the transport packet, the PES header and the continuity check read and
 * write, against tshark, hand-written bytes and tables of cases. The packet tests concentrate on
 * the edges: values too wide for their field, fields that are absent, and lengths that do not fit.
 * The continuity tests replay short runs of packets whose payload is one repeated byte, which
 * serves as the name of the packet. They follow a protocol: each packet goes to Judge, one judged
 * a Gap may be given to Hold, and after Confirms or Restart the caller collects the packets with
 * TakeConfirmed; Release ends the waiting.
 */
#include "support/Witness.h"
#include "ts/ModelFixtures.h"

#include <vyr/ts/packet/ArrivalTsPacket.h>
#include <vyr/ts/packet/ContinuityCheck.h>
#include <vyr/ts/packet/PesPacket.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

// Fills up with 0xFF behind the given bytes. A size of 192 leaves room for a 4-byte timestamp
// after the 188 bytes of the packet.
TsPacket PacketStarting(std::string_view hex, size_t size = TsPacket::SIZE)
{
    Bytes bytes = FromHex(hex);
    bytes.resize(size, 0xFF);
    return TsPacket(ToSlice(bytes));
}

TEST(TsPacket, TsharkReadsWhatTheSettersWrote)
{
    TsPacket packet;
    packet.InitHeader(0, false);
    packet.SetPriority(true);
    // Wider than the 13 bits of the field: 0x3ABC is cut to 0x1ABC, and must not spill into the
    // priority bit beside it. The counter 0x1D likewise keeps its low 4 bits, 13.
    packet.SetPid(0x3ABC);
    packet.SetScrambleControl(2);
    packet.SetContinuityCounter(0x1D);
    // The flags and the PCR live in the adaptation field, so this must come before they are set.
    // 100 bytes of payload leave a field of length 183 - 100 = 83.
    packet.BuildAdaptationFieldAndPayload(ToSlice(Bytes(100)));
    packet.SetDiscontinuityIndicator(true);
    packet.SetPcrFlag(true);
    packet.SetPcrExtension(299);
    packet.SetPcrBase(0x1'2345'6789);

    auto const rows =
        TsharkFieldsOfTs(packet.GetData(), {"mp2t.tei", "mp2t.pusi", "mp2t.tp", "mp2t.pid", "mp2t.tsc", "mp2t.afc",
                                            "mp2t.cc", "mp2t.af.length", "mp2t.af.di", "mp2t.af.pcr"});
    std::vector<uint64_t> values;
    // Base 0 lets stoull take both the decimal and the 0x values that tshark prints.
    for (auto const& field : rows.at(0))
        values.push_back(std::stoull(field, nullptr, 0));
    // tshark gives the PCR as one number in 27 MHz ticks, which is the base times 300 plus the
    // extension.
    EXPECT_EQ(values, (std::vector<uint64_t>{0, 0, 1, 0x1ABC, 2, 3, 13, 83, 1, 0x1'2345'6789 * 300 + 299}));

    EXPECT_EQ(packet.GetPid(), 0x1ABC);
    EXPECT_EQ(packet.GetScrambleControl(), 2);
    EXPECT_EQ(packet.GetContinuityCounter(), 13);
    EXPECT_TRUE(packet.GetPriority() && packet.GetDiscontinuityIndicator() && packet.GetPcrFlag());
    EXPECT_EQ(packet.GetPcrBase(), 0x1'2345'6789u);
    EXPECT_EQ(packet.GetPcrExtension(), 299);
    // This byte holds the last bit of the PCR base, six reserved bits and the first bit of the
    // extension. Writing either part must leave the six in between at 1.
    EXPECT_EQ(packet.GetData()[10] & 0x7E, 0x7E) << "reserved bits";
}

TEST(TsPacket, PayloadFollowsTheAdaptationFieldWhateverItsLengthSays)
{
    struct Case {
        char const* start;
        size_t adaptation, payload;
    };
    // The control bits decide first: 0x20 without payload takes all 184 bytes, though its length
    // says 5. With 0x30 the field is the length plus its own byte, so 0xB6 gives 182 + 1 = 183 and
    // leaves 1 byte, and 0xFF, which would give 256, is held to 184.
    for (Case const& c : {Case{"47000000", 0, 0},
                          {"47000010", 0, 184},
                          {"4700002005", 184, 0},
                          {"4700003000", 1, 183},
                          {"47000030B6", 183, 1},
                          {"47000030B7", 184, 0},
                          {"47000030FF", 184, 0}}) {
        SCOPED_TRACE(c.start);
        // The four bytes beyond 188 must not be counted as payload.
        TsPacket const packet = PacketStarting(c.start, 192);
        EXPECT_EQ(packet.GetAdaptationFieldSize(), c.adaptation);
        EXPECT_EQ(packet.GetPayloadSize(), c.payload);
        EXPECT_EQ(packet.GetPayload().size(), c.payload);
    }
}

TEST(TsPacket, AbsentFlagsAndClockAreNeitherReadNorWritten)
{
    // The first packet has no adaptation field, the second one of length 0, which has no flags
    // byte. In both, 0xEF is payload that looks like flags: its discontinuity bit is set and its
    // PCR bit clear, so a setter that wrote there would show, as would a getter that read it.
    for (char const* start : {"47000010 07 EF", "47000030 00 EF"}) {
        TsPacket packet = PacketStarting(start);
        packet.SetPcrFlag(true);
        packet.SetDiscontinuityIndicator(false);
        packet.SetPcrBase(1);
        packet.SetPcrExtension(1);
        // A packet of 188 bytes has no room for the timestamp, so this must write nothing.
        packet.SetTimestamp(1);
        EXPECT_EQ(ToHex(packet.GetData()), ToHex(PacketStarting(start).GetData()));
        EXPECT_FALSE(packet.GetDiscontinuityIndicator());
        EXPECT_EQ(packet.GetPcrBase() + packet.GetPcrExtension() + packet.GetTimestamp(), 0u);
    }
}

TEST(TsPacket, EveryPayloadSizeIsPaddedToAFullPacket)
{
    for (size_t size = 0; size <= 184; ++size) {
        Bytes const payload = RandomBytes(size);
        // The expected head is the 4-byte header, the length and the flags, then stuffing. The
        // control bits become 2 for no payload, 1 for a full one and 3 for the rest, while the
        // scrambling bits and counter 5 stay.
        Bytes expected = {0x47, 0x41, 0x00, uint8_t(size == 0 ? 0xA5 : size == 184 ? 0x95 : 0xB5), uint8_t(183 - size),
                          0};
        // Also cuts the head down where there is less room: with 183 bytes of payload the flags
        // byte goes and the length is 0, and with 184 the length byte goes too, whose value had
        // wrapped around to 0xFF.
        expected.resize(188 - size, 0xFF);
        Append(expected, payload);

        // The old bytes behind the header must all be overwritten.
        TsPacket packet = PacketStarting("47410095 12345678");
        packet.BuildAdaptationFieldAndPayload(ToSlice(payload));
        EXPECT_EQ(ToHex(packet.GetData()), ToHex(expected)) << size;
        EXPECT_EQ(ToHex(packet.GetPayload()), ToHex(payload)) << size;
    }
}

TEST(TsPacket, RecordsCarryATimestampAndArrivalsATime)
{
    // The arrival time is given in 27 MHz ticks and read in microseconds, rounded down: 27'000'026
    // / 27 is just below 1'000'001 and gives 1'000'000.
    ArrivalTsPacket record(PacketStarting("47", 192).GetData(), 27'000'026);
    record.SetTimestamp(0x01020304);
    // Starts one byte early to show that the last byte of the packet is untouched by the
    // big-endian timestamp after it.
    EXPECT_EQ(ToHex(record.GetData().Sub(187, 5)), "ff01020304");
    EXPECT_EQ(record.GetTimestamp(), 0x01020304u);
    EXPECT_EQ(record.GetArrivalTimestamp(), 1'000'000u);

    TsPacket copy;
    // Copies the packet alone: the timestamp of the record is left behind.
    copy.CopyFrom(record);
    EXPECT_EQ(ToHex(copy.GetData()), ToHex(record.GetData().Sub(0, 188)));
}

TEST(PesPacket, WritesTimeStampsWithPrefixesAndMarkers)
{
    PesPacket pes(ToSlice(Bytes(19)));
    // The result begins with a transport header, with the start of a unit and PID 0x123, followed
    // by a PES header whose PTS is 0.
    EXPECT_EQ(ToHex(pes.CreatePesHeader(0x123)), "47412310000001bd00008480052100010001");

    pes.SetStreamId(PesPacket::StreamId_e::Video);
    pes.SetPesPacketLength(0x1234);
    pes.SetPtsDtsFlags(PesPacket::PtsDtsFlags_e::PtsAndDts);
    pes.SetPesHeaderDataLength(10);
    // One bit too many: a PTS has 33, so the highest is dropped and must not reach the prefix in
    // front of it.
    pes.SetPts(0x3'FFFF'FFFF);
    pes.SetDts(126000);
    // 126000 is 3 * 32768 + 27696. Each part is shifted left by one for its marker bit, so 3
    // becomes 0007 and 27696 becomes d861, after the byte 11 with prefix 1, three zero bits and a
    // marker. The PTS has prefix 3, as a DTS follows it.
    EXPECT_EQ(ToHex(pes.GetData()), "000001e0123484c00a3fffffffff110007d861");
    EXPECT_EQ(pes.GetPts(), 0x1'FFFF'FFFFu);
    EXPECT_EQ(pes.GetDts(), 126000u);

    // A padding stream has no optional header, so the flags that are still set in the bytes no
    // longer count.
    pes.SetStreamId(PesPacket::StreamId_e::Padding);
    EXPECT_FALSE(pes.HasPts() || pes.HasDts());
}

TEST(PesPacket, ACutHeaderHasOnlyTheFieldsItHolds)
{
    Bytes const header = FromHex("000001e0123484c00a3fffffffff110007d861");
    // The fixed part takes 9 bytes, the PTS runs to byte 14 and the DTS to byte 19. A field counts
    // only when it is there to its last byte, whatever the flags promise.
    for (size_t size = 0; size <= header.size(); ++size) {
        SCOPED_TRACE(size);
        PesPacket pes(ToSlice(ByteView(header).first(size)));
        EXPECT_EQ(pes.GetStartCodePrefix(), size >= 3 ? 1u : 0u);
        EXPECT_EQ(pes.HasPts(), size >= 14);
        EXPECT_EQ(pes.HasDts(), size >= 19);
        EXPECT_EQ(pes.GetDts(), size >= 19 ? 126000u : 0u);
        // A field that is cut off reads as 0. Writing that back must change nothing, or it would
        // spoil the part that is there.
        pes.SetPts(pes.GetPts());
        pes.SetDts(pes.GetDts());
        EXPECT_EQ(ToHex(pes.GetData()), ToHex(ByteView(header).first(size)));
    }
}

TEST(ContinuityCheck, TellsNextGapAndCopyByCounterAndPayload)
{
    using enum ContinuityCheck::Step_e;
    auto const packet = [](uint8_t counter, uint8_t content, bool discontinuity = false, uint64_t pcr = 0) {
        TsPacket made;
        made.InitHeader(0x100, false, counter);
        made.BuildAdaptationFieldAndPayload(ToSlice(Bytes(100, content)));
        made.SetPcrFlag(pcr != 0);
        made.SetPcrBase(pcr);
        made.SetDiscontinuityIndicator(discontinuity);
        return made;
    };
    // Carries counter 5, yet the packet with payload after it may use 5 as well: one without
    // payload does not move the count.
    TsPacket empty = packet(5, 1);
    empty.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::AdaptationOnly);
    TsPacket hit = packet(3, 1);
    // Flips one bit inside the payload. So small a difference still makes a copy, whereas another
    // payload on the same counter means that fifteen packets were lost.
    hit.GetTsPacketPointer()[TsPacket::SIZE - 9] ^= 0x10;

    struct Case_t {
        char const* name;
        std::vector<TsPacket> packets;
        // A discontinuity flag gives Restart only where the counter does not go on. On the
        // expected counter, 3 then 4, the step stays Next.
        ContinuityCheck::Step_e last;
    } const cases[] = {
        {"the first", {packet(7, 1)}, Next},
        {"the next", {packet(3, 1), packet(4, 2)}, Next},
        {"the counter wraps", {packet(15, 1), packet(0, 2)}, Next},
        {"one lost", {packet(3, 1), packet(5, 2)}, Gap},
        {"fifteen lost", {packet(3, 1), packet(3, 2)}, Gap},
        {"a copy", {packet(3, 1), packet(3, 1)}, Copy},
        {"a copy with another PCR", {packet(3, 1, false, 10), packet(3, 1, false, 20)}, Copy},
        {"a copy of a copy", {packet(3, 1), packet(3, 1), packet(3, 1)}, Copy},
        {"a copy that a bit error hit", {packet(3, 1), hit}, Copy},
        {"a copy after one that a bit error hit", {hit, packet(3, 1)}, Copy},
        {"after a copy", {packet(3, 1), packet(3, 1), packet(4, 2)}, Next},
        {"a discontinuity", {packet(3, 1), packet(9, 2, true)}, Restart},
        {"a restart on the same counter", {packet(3, 1), packet(3, 2, true)}, Restart},
        {"a flag on the next counter", {packet(3, 1), packet(4, 2, true)}, Next},
        {"no payload", {packet(4, 1), empty}, NoPayload},
        {"what follows no payload", {packet(4, 1), empty, packet(5, 2)}, Next},
    };
    for (auto const& [name, packets, last] : cases) {
        // Every case starts with a fresh check, whose first packet is Next on any counter.
        ContinuityCheck check;
        ContinuityCheck::Step_e step{};
        for (TsPacket const& each : packets)
            step = check.Judge(each);
        EXPECT_EQ(step, last) << name;
    }
}

TsPacket Numbered(uint8_t counter, uint8_t content, bool discontinuity = false)
{
    TsPacket made;
    made.InitHeader(0x100, false, counter);
    made.BuildAdaptationFieldAndPayload(ToSlice(Bytes(100, content)));
    made.SetDiscontinuityIndicator(discontinuity);
    return made;
}

uint8_t ContentOf(TsPacket const& packet)
{
    // The payload lies at the end of the packet, so its last byte tells the content wherever the
    // adaptation field ends.
    return packet.GetTsPacketPointer()[TsPacket::SIZE - 1];
}

TEST(ContinuityCheck, ALaterPacketTellsWhatHeldOnesWere)
{
    using enum ContinuityCheck::Step_e;
    auto const packet = [](uint8_t counter, uint8_t content, bool discontinuity = false) {
        return Numbered(counter, content, discontinuity);
    };
    // After the packet with counter 3, each packet in turn, held where it is a Gap: the step of the last, the content
    // of those still held, or of the run confirmed and whether it came in line.
    struct Case_t {
        // Some rules that the cases pin down, all after counter 3. A packet on 4 resumes the
        // stream. What was held behind it, such as counter 1, is dropped then, while one ahead,
        // such as 5, stays held until the stream gets there.
        char const* name;
        std::vector<TsPacket> packets;
        // With 6 to 11 in a row, the first five are held and the sixth gives Confirms. That last
        // packet is not among the confirmed ones: the caller has it in hand and passes it on after
        // them.
        ContinuityCheck::Step_e last;
        // At most five are held. In the case with odd ones beyond that, a sixth Gap pushes out the
        // oldest, content 2, and leaves 9, 8, 7, 6 and 5.
        std::vector<uint8_t> held;
        // For Restart this is what the stream still gets before it begins anew. A run sent early
        // is left out if the stream never reached it: 6 is held and 4 has come, but 5 has not.
        std::vector<uint8_t> confirmed{};
        // True if nothing is missing before the run: 5 was held, 4 came, and so 5 follows on.
        // After a real loss, such as 3 and then 6, it is false.
        bool isInLine = false;
    } const cases[] = {
        {"a late copy", {packet(1, 9), packet(4, 2)}, Resumes, {}},
        {"a loss, and the run after it", {packet(6, 2), packet(7, 3)}, Gap, {2, 3}},
        {"a loss, and a run longer than those held",
         {packet(6, 2), packet(7, 3), packet(8, 4), packet(9, 5), packet(10, 6), packet(11, 7)},
         Confirms,
         {},
         {2, 3, 4, 5, 6}},
        {"a loss, then its copy", {packet(6, 2), packet(6, 2)}, Copy, {2}},
        {"a copy of the last amid", {packet(6, 2), packet(3, 1)}, Copy, {2}},
        {"fifteen lost, and the next follows them",
         {packet(3, 2), packet(4, 3), packet(5, 4), packet(6, 5), packet(7, 6), packet(8, 7)},
         Confirms,
         {},
         {2, 3, 4, 5, 6}},
        {"two strays", {packet(15, 7), packet(1, 8), packet(4, 2)}, Resumes, {}},
        {"a burst of another stream's", {packet(0, 7), packet(1, 8), packet(2, 9), packet(4, 2)}, Resumes, {}},
        {"a late copy right after a loss",
         {packet(12, 9), packet(5, 2), packet(6, 3), packet(7, 4), packet(8, 5), packet(9, 6), packet(10, 7)},
         Confirms,
         {},
         {2, 3, 4, 5, 6}},
        {"one that the stream may reach, right after a loss",
         {packet(6, 2), packet(12, 9), packet(7, 3)},
         Confirms,
         {9},
         {2}},
        {"a stray right after a loss", {packet(6, 2), packet(2, 9), packet(7, 3)}, Confirms, {}, {2}},
        {"odd ones beyond those held give up the first",
         {packet(6, 2), packet(12, 9), packet(14, 8), packet(1, 7), packet(9, 6), packet(11, 5)},
         Gap,
         {9, 8, 7, 6, 5}},
        {"three strays", {packet(15, 7), packet(1, 9), packet(15, 8), packet(4, 2)}, Resumes, {}},
        {"a damaged counter that the next ones repeat",
         {packet(5, 2), packet(5, 3), packet(6, 4), packet(7, 5), packet(8, 6), packet(9, 7), packet(10, 8)},
         Confirms,
         {},
         {3, 4, 5, 6, 7}},
        // The stream that those held may belong to ends there, as the input does.
        {"a restart hands on those held first", {packet(6, 2), packet(7, 3), packet(11, 4, true)}, Restart, {}, {2, 3}},
        {"a restart drops a run sent early that the stream never reached",
         {packet(6, 5), packet(4, 2), packet(11, 4, true)},
         Restart,
         {},
         {}},
        {"one sent one early", {packet(5, 3), packet(4, 2)}, Resumes, {3}},
        {"one sent one early, and those after it",
         {packet(5, 3), packet(4, 2), packet(6, 4), packet(7, 5), packet(8, 6), packet(9, 7), packet(10, 8)},
         Confirms,
         {},
         {3, 4, 5, 6, 7},
         true},
        {"two sent two early", {packet(6, 3), packet(7, 4), packet(4, 2)}, Resumes, {3, 4}},
        {"a run sent late", {packet(6, 4), packet(7, 5), packet(4, 2), packet(5, 3)}, Resumes, {4, 5}},
        {"a late copy that lands one ahead", {packet(5, 9), packet(4, 2), packet(5, 3)}, Resumes, {}},
        // Three runs, each further on: the stream after three losses, not strays, and the counter comes round to where
        // it would have resumed. The oldest run makes room, as the stream's own.
        {"losses until the counter comes round",
         {packet(7, 10), packet(12, 11), packet(13, 12), packet(14, 13), packet(2, 14), packet(4, 15)},
         Gap,
         {11, 12, 13, 14, 15}},
        {"a run after a loss, sent behind the packet after it",
         {packet(10, 20), packet(5, 21), packet(6, 22), packet(7, 23), packet(8, 24), packet(9, 25)},
         Confirms,
         {20},
         {21, 22, 23, 24}},
        {"a run, then fifteen lost after it", {packet(7, 10), packet(8, 11), packet(8, 12)}, Gap, {12}},
        {"a full hold of one run, then fifteen lost after it",
         {packet(7, 10), packet(8, 11), packet(9, 12), packet(10, 13), packet(11, 14), packet(11, 15)},
         Gap,
         {15}},
        {"a full hold of one run, then the stream resumes",
         {packet(9, 10), packet(10, 11), packet(11, 12), packet(12, 13), packet(13, 14), packet(4, 15)},
         Resumes,
         {10, 11, 12, 13, 14}},
    };
    for (auto const& [name, packets, last, held, confirmed, isInLine] : cases) {
        ContinuityCheck check;
        // Counter 3 with content 1 is the packet that every case continues from, so 4 is the next
        // counter and a second 3 with content 1 a copy.
        check.Judge(packet(3, 1));
        ContinuityCheck::Step_e step{};
        for (TsPacket const& each : packets)
            if ((step = check.Judge(each)) == Gap)
                check.Hold(each);
        EXPECT_EQ(step, last) << name;
        std::vector<uint8_t> kept;
        for (TsPacket const& each : check.Held())
            kept.push_back(ContentOf(each));
        EXPECT_EQ(kept, held) << name;
        if (step == Confirms || step == Restart) {
            auto const run = check.TakeConfirmed();
            std::vector<uint8_t> taken;
            for (size_t i = 0; i < run.count; ++i) {
                taken.push_back(ContentOf(run.packets[i]));
                // Within a run each packet follows the one before, so only the first may stand
                // after a loss.
                EXPECT_EQ(run.followsOn[i], i > 0 || isInLine) << name << " " << i;
            }
            EXPECT_EQ(taken, confirmed) << name;
        }
    }
}

// Counters 9 and 12 follow neither 3 nor each other, so they are held as two runs of one packet,
// and each is released as standing after a loss. The content equals the counter here.
TEST(ContinuityCheck, ReleaseMakesTheLastHeldOneTheLast)
{
    ContinuityCheck check;
    check.Judge(Numbered(3, 1));
    for (uint8_t const counter : {9, 12}) {
        ASSERT_EQ(check.Judge(Numbered(counter, counter)), ContinuityCheck::Step_e::Gap);
        check.Hold(Numbered(counter, counter));
    }
    // Of those held, the run that ends the input is the likeliest to be the stream's own, and one that the counter
    // reaches on the way to it comes before it, as after two losses close together.
    auto const released = check.Release();
    ASSERT_EQ(released.count, 2U);
    EXPECT_EQ(ContentOf(released.packets[0]), 9);
    EXPECT_EQ(ContentOf(released.packets[1]), 12);
    EXPECT_FALSE(released.followsOn[0]);
    EXPECT_FALSE(released.followsOn[1]);
    EXPECT_TRUE(check.Held().empty());
    // After the release the check continues from counter 12, no longer from 3: the same packet is
    // a copy and 13 is the next.
    EXPECT_EQ(check.Judge(Numbered(12, 12)), ContinuityCheck::Step_e::Copy);
    EXPECT_EQ(check.Judge(Numbered(13, 1)), ContinuityCheck::Step_e::Next);
}

TEST(ContinuityCheck, AnEarlyRunThatTheStreamReachedWaitsForItsNextPacket)
{
    // Whether the odd one was sent early or strayed in, only the stream's own packet on its counter tells: a caller
    // that stops waiting in between takes in no stray.
    using enum ContinuityCheck::Step_e;
    ContinuityCheck check;
    check.Judge(Numbered(3, 1));
    ASSERT_EQ(check.Judge(Numbered(6, 9)), Gap);
    check.Hold(Numbered(6, 9));
    ASSERT_EQ(check.Judge(Numbered(4, 2)), Resumes);
    ASSERT_EQ(check.Judge(Numbered(5, 3)), Resumes);
    // The stream has reached 5 and what is held has counter 6, exactly the next one. Nothing has
    // yet shown whose it is, so this kind of release leaves it held.
    EXPECT_EQ(check.Release(ContinuityCheck::Until_e::Later).count, 0U);
    ASSERT_EQ(check.Held().size(), 1U);
    // The stream's own packet has the same counter but another payload, which exposes the held one
    // as a stray, and it is dropped.
    EXPECT_EQ(check.Judge(Numbered(6, 4)), Resumes) << "the stream sends that counter itself";
    EXPECT_TRUE(check.Held().empty());

    // Once the packet after it has come, it was the stream's, sent early, and goes on.
    ContinuityCheck early;
    early.Judge(Numbered(3, 1));
    // 5 is held, 4 resumes the stream and 6 is held behind 5. Now 5 has a successor, so both are
    // released, and the first follows on from 4.
    for (TsPacket const& each : {Numbered(5, 3), Numbered(4, 2), Numbered(6, 4)})
        if (early.Judge(each) == Gap)
            early.Hold(each);
    auto const released = early.Release(ContinuityCheck::Until_e::Later);
    ASSERT_EQ(released.count, 2U);
    EXPECT_EQ(ContentOf(released.packets[0]), 3);
    EXPECT_TRUE(released.followsOn[0]);
}

TEST(ContinuityCheck, LetsGoOfWhatItHeldOnceTold)
{
    // A buffer that stays shared would be written anew by none who recycle theirs, such as a descrambler.
    using enum ContinuityCheck::Step_e;
    struct Case_t {
        char const* name;
        std::vector<TsPacket> after;
        ContinuityCheck::Step_e step;
    } const cases[] = {
        {"resumed", {Numbered(4, 2)}, Resumes},
        {"confirmed", {Numbered(15, 3), Numbered(2, 2)}, Confirms},
        {"restarted", {Numbered(1, 2, true)}, Restart},
    };
    for (auto const& [name, after, step] : cases) {
        ContinuityCheck check;
        check.Judge(Numbered(3, 1));
        TsPacket const odd = Numbered(1, 7);
        ASSERT_EQ(check.Judge(odd), Gap);
        check.Hold(odd);
        // Holding shares the buffer instead of copying it, which is why letting go matters.
        EXPECT_FALSE(odd.PeekData().IsSoleOwner()) << name;
        ContinuityCheck::Step_e last{};
        for (TsPacket const& each : after)
            if ((last = check.Judge(each)) == Gap)
                check.Hold(each);
        EXPECT_EQ(last, step) << name;
        if (step == Confirms || step == Restart)
            check.TakeConfirmed();
        EXPECT_TRUE(odd.PeekData().IsSoleOwner()) << name;
        // The packet judged last must be free as well, so what Judge remembers of it for
        // comparison may not be a reference to its buffer.
        for (TsPacket const& each : after)
            EXPECT_TRUE(each.PeekData().IsSoleOwner()) << name;
    }
}

TEST(ContinuityCheck, KeepsItsOwnCopyOfTheLastPacket)
{
    // As a descrambler does, the caller writes each packet into the same buffer.
    TsPacket reused;
    reused.InitHeader(0x100, false, 3);
    // A full payload leaves no adaptation field, so the packet is a 4-byte header and 184 bytes,
    // all of which are overwritten below.
    reused.BuildAdaptationFieldAndPayload(ToSlice(Bytes(TsPacket::MAX_PAYLOAD_SIZE, 1)));
    reused.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::PayloadOnly);
    ContinuityCheck check;
    EXPECT_EQ(check.Judge(reused), ContinuityCheck::Step_e::Next);
    std::fill_n(reused.GetTsPacketPointer() + 4, TsPacket::MAX_PAYLOAD_SIZE, uint8_t(2)); // another payload
    // The counter is still 3 but the payload is new, so this is a loss of fifteen. Had the check
    // kept a reference to the buffer, it would compare the packet with itself and call it a copy.
    EXPECT_EQ(check.Judge(reused), ContinuityCheck::Step_e::Gap);
    // Nothing was given to Hold, yet the same packet is now a copy: Judge also remembers the one
    // that it last called a Gap.
    EXPECT_EQ(check.Judge(reused), ContinuityCheck::Step_e::Copy);
}

} // namespace
} // namespace Vyr::Test
