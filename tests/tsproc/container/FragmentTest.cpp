/*
 * Feeds transport packets, made by hand or read from ffmpeg output and captures, through
 * TsToEsConverter or a whole TsContainer and compares the resulting fragments, mostly as short
 * strings. Converter tests drain at the end, because a packet held back over its counter would
 * otherwise not come out. Container tests also bring in a schedule, listeners and packets of other
 * PIDs, whose number decides how long a packet is held. Hand-made packets take their continuity
 * counters from one running count, so the order in which a test makes them matters, and one that
 * is made but not sent stands for a loss.
 */
#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/TableFeed.h"
#include "support/Witness.h"

#include <vyr/ts/packet/ArrivalTsPacket.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

constexpr uint16_t PID = 0x100;

/// Numbered on from the packet made before, as a multiplexer numbers them.
TsPacket Packet(bool unitStart, ByteView payload, uint16_t pid = PID)
{
    // One count serves all PIDs and tests here, so a counter tells when a packet was made, not
    // where it is sent. Braced lists are evaluated left to right, which keeps packets made inside
    // them in sequence. When the count wraps from 255 to 0 the counter still steps from 15 to 0,
    // because 256 is a multiple of 16.
    static uint8_t counter = 0;
    TsPacket packet;
    packet.InitHeader(pid, unitStart);
    packet.SetContinuityCounter(counter++ % 16);
    packet.BuildAdaptationFieldAndPayload(ToSlice(payload));
    return packet;
}

TsPacket Start(std::string_view hex)
{
    return Packet(true, FromHex(hex));
}

TsPacket More(std::string_view hex)
{
    return Packet(false, FromHex(hex));
}

/// Each fragment as its bytes, then its PTS and PES length where it has them.
std::vector<std::string> Describe(std::vector<Fragment> const& fragments)
{
    std::vector<std::string> texts;
    for (auto const& fragment : fragments) {
        std::string& text = texts.emplace_back(ToHex(fragment.GetData()));
        if (fragment.GetPts().IsValid())
            text += " pts " + std::to_string(fragment.GetPts().GetBase());
        // A PES length field of 0000 shows no length here. With a field of 0005 and an empty
        // optional header the text says 2, since three of the five bytes belong to the header.
        if (fragment.GetPesLength() != 0)
            text += " length " + std::to_string(fragment.GetPesLength());
    }
    return texts;
}

/// To the end of the input, where a packet that broke the counter and waits for a later one is passed on.
void PutAll(TsToEsConverter& converter, std::vector<TsPacket> const& packets)
{
    for (auto const& packet : packets)
        converter.PutTsPacket(packet);
    converter.Drain();
}

// Each call has a converter of its own, so no open unit or held packet passes from one expectation
// to the next; only the running counter in Packet does.
std::vector<std::string> Convert(std::vector<TsPacket> const& packets)
{
    Collector<Fragment> fragments;
    TsToEsConverter converter;
    converter.Subscribe(fragments);
    PutAll(converter, packets);
    return Describe(fragments.Take());
}

// Bytes and times are compared apart: the joined fragments against the stream that ffmpeg copies
// out, then the valid PTS values in order against those of ffprobe. Where one fragment ends and
// the next begins is not compared.
void ExpectStreamAsFfmpegGivesIt(std::string const& path, unsigned pid)
{
    std::string const stream = "i:" + std::to_string(pid);
    auto const fragments = FragmentsOf(ReadFile(path), pid);
    // The noparse and nofillin flags keep ffmpeg from regrouping packets and from making up
    // missing timestamps, and copyinkf keeps what precedes the first key frame, which a stream
    // copy would otherwise drop.
    std::string const expected = CommandOutput("ffmpeg -v quiet -fflags +noparse+nofillin -i " + Quote(path) +
                                               " -map 0:" + stream + " -c copy -copyinkf -f data -");
    // If ffmpeg fails or finds no such stream its output is empty, and a converter that gave
    // nothing would then seem to agree.
    ASSERT_FALSE(expected.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both streams in full.
    EXPECT_TRUE(ToText(JoinFragments(fragments)) == expected) << pid;

    std::vector<int64_t> times;
    for (auto const& fragment : fragments)
        if (fragment.GetPts().IsValid())
            times.push_back(fragment.GetPts().GetBase());
    auto probed = FfprobeNumbers(path, "packet=pts", "-fflags +noparse+nofillin -select_streams " + stream);
    // The loop above skips fragments without a PTS, so the -1 entries have to go before the two
    // lists can match.
    std::erase(probed, -1);
    EXPECT_EQ(times, probed) << pid;
}

TEST(Fragments, MakeUpTheStreamsThatFfmpegMultiplexed)
{
    // An offset of 50000 s is 4,500,000,000 ticks of 90 kHz, more than 32 bits can hold but still
    // below the 33-bit limit, so a PTS cut to 32 bits would show.
    auto const path = Ffmpeg("-f lavfi -i testsrc2=s=320x240:d=1 -f lavfi -i sine=d=1 -c:v mpeg2video -bf 2 -c:a aac "
                             "-output_ts_offset 50000",
                             "ts");
    ExpectStreamAsFfmpegGivesIt(path, 0x100);
    ExpectStreamAsFfmpegGivesIt(path, 0x101);
}

TEST(Fragments, MakeUpTheStreamsOfABroadcast)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    ExpectStreamAsFfmpegGivesIt(CapturePath("dvb-hd.ts"), 120);
    ExpectStreamAsFfmpegGivesIt(CapturePath("dvb-hd.ts"), 130);
}

TEST(Fragments, ABroadcastWithDoubledPacketsGivesTheFragmentsOfTheCleanOne)
{
    VYR_REQUIRE_CAPTURE("dvb-hd.ts");
    Bytes const clean = ReadFile(CapturePath("dvb-hd.ts"));
    Bytes const doubled = WithDoubledPackets(clean, 2);
    // At least one percent of growth proves that packets really were doubled; with an unchanged
    // stream the comparison below would hold trivially.
    ASSERT_GT(doubled.size(), clean.size() + clean.size() / 100);
    for (unsigned const pid : {120, 130, 132})
        EXPECT_TRUE(JoinFragments(FragmentsOf(doubled, pid)) == JoinFragments(FragmentsOf(clean, pid))) << pid;
}

TEST(Fragments, DamagedRecordingsPassOnEveryPid)
{
    for (auto const* name : {"damaged-sd.ts", "damaged-packets.ts"}) {
        VYR_REQUIRE_CAPTURE(name);
        LogCapture const quiet;
        Bytes const stream = ReadFile(CapturePath(name));
        Collector<Fragment> fragments;
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        // Listening on all PIDs sends tables, null packets and damaged payloads through converters
        // too, not just the elementary streams.
        for (unsigned pid = 0; pid < TsPacket::PID_COUNT; ++pid)
            container.SubscribeFragment(0, pid, fragments);
        Play(stream, container, schedule);
        // The total has to stay below the input, as each packet loses at least its 4-byte header;
        // a larger sum would mean that bytes were given out twice.
        EXPECT_THAT(JoinFragments(fragments.Take()).size(),
                    testing::AllOf(testing::Gt(0u), testing::Lt(stream.size())));
    }
}

TEST(PesConversion, TheHeaderMayBeCutAnywhere)
{
    // The header is 20 bytes: 9 fixed ones, PTS, DTS and one stuffing byte. The length field 0x11
    // is 17, less 3 flag and length bytes and 11 (0x0B) optional ones, which leaves 3 for AABBCC.
    // With all of its value bits set the PTS is 2^33 - 1 = 8589934591.
    Bytes const pes = FromHex("000001E0 0011 80C00B 3FFFFFFFFF 1100010001 FF  AABBCC");
    // A cut of 0 gives a unit start with no payload at all, and 20 cuts exactly between header and
    // payload, so the three payload bytes always arrive together as one fragment.
    for (size_t cut = 0; cut <= 20; ++cut)
        EXPECT_THAT(Convert({Packet(true, ByteView(pes).first(cut)), Packet(false, ByteView(pes).subspan(cut))}),
                    ElementsAre("aabbcc pts 8589934591 length 3"))
            << cut;
}

TEST(PesConversion, TellsPayloadFromWhatSurroundsIt)
{
    // 01 comes before any unit start and is dropped, and the empty packet makes no fragment. The
    // PTS belongs to the fragment that starts the unit, so 03 has none.
    EXPECT_THAT(Convert({More("01"), Start("000001E0 0000 808005 2100010003 02"), More(""), More("03")}),
                ElementsAre("02 pts 1", "03"));
    // The length field of 5 covers 3 header bytes and 0102. FFFF lies beyond the end of the PES
    // packet and is dropped, and so is the packet after it.
    EXPECT_THAT(Convert({Start("000001C0 0005 800000 0102 FFFF"), More("03")}), ElementsAre("0102 length 2"));
    // 000002 is no start code prefix, so the unit is skipped along with its continuation 02, until
    // the next unit start.
    EXPECT_THAT(Convert({Start("000002E0 0000 800000 01"), More("02"), Start("000001E0 0000 800000 03")}),
                ElementsAre("03"));
    // The flags announce a PTS but the header length is 2 where a PTS takes 5 bytes. The two bytes
    // are skipped as header, and the payload comes out without a time.
    EXPECT_THAT(Convert({Start("000001E0 0000 808002 FFFF 01020304")}), ElementsAre("01020304"))
        << "no room for the PTS";
    // A unit start that is not a PES header is read as sections, even after a PES packet on the
    // same PID: 02 is the pointer field, 1122 is passed over and FC30 begins the section.
    EXPECT_THAT(Convert({Start("000001E0 0000 808005 2100010003"), Start("02 1122 FC30"), More("05")}),
                ElementsAre("fc30", "05"));

    // This kind of unit start has a time of its own, yet nothing is cut off: the fragment is the
    // whole payload, including the bytes at its head.
    Bytes codestream = FromHex("FF64000E4D4D 0000 80000000");
    codestream.resize(TsPacket::MAX_PAYLOAD_SIZE);
    EXPECT_THAT(Convert({Packet(true, codestream)}), ElementsAre(ToHex(codestream) + " pts 6442450944"));
}

TEST(PesConversion, DropsTheSecondCopyOfAPacketSentTwice)
{
    TsPacket const start = Start("000001E0 0000 800000 01");
    TsPacket const next = More("02");
    // It has the counter of the packet before it but other bytes and the discontinuity flag, so it
    // must be kept.
    TsPacket marked = More("03");
    marked.SetContinuityCounter(next.GetContinuityCounter());
    marked.SetDiscontinuityIndicator(true);
    // A packet without payload does not advance the counter, so this one repeats the counter of
    // start while carrying nothing. It must neither give a fragment nor count as a loss.
    TsPacket withoutPayload;
    withoutPayload.CopyFrom(start);
    withoutPayload.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::AdaptationOnly);
    withoutPayload.SetPayloadUnitStartIndicator(false);

    EXPECT_THAT(Convert({start, start, next, next, next}), ElementsAre("01", "02"));
    // The second withoutPayload stands between next and its copy, and the copy must still be
    // recognized across it.
    EXPECT_THAT(Convert({start, withoutPayload, next, withoutPayload, next}), ElementsAre("01", "02"));
    EXPECT_THAT(Convert({start, next, marked}), ElementsAre("01", "02", "03")) << "a discontinuity is no copy";
    TsPacket timed = More("04");
    timed.SetPcrFlag(true);
    timed.SetPcrBase(1);
    // Same counter and payload, only the PCR differs. The standard lets a duplicate carry a new
    // PCR, so a comparison of all 188 bytes would wrongly keep both.
    TsPacket retimed;
    retimed.CopyFrom(timed);
    retimed.SetPcrBase(2);
    EXPECT_THAT(Convert({start, timed, retimed}), ElementsAre("01", "04")) << "a copy may carry another PCR";
    // These sizes change the shape of the adaptation field: 184 bytes leave no room for one, 183
    // leave just its length byte, 182 add the flags byte, and 1 needs a long run of stuffing. A
    // copy has to be found in each shape.
    for (size_t const size : {1, 182, 183, 184}) {
        TsPacket const packet = Packet(false, Bytes(size, 0x07));
        EXPECT_EQ(packet.GetPayloadSize(), size);
        EXPECT_THAT(Convert({start, packet, packet}), ElementsAre("01", ToHex(Bytes(size, 0x07)))) << size;
    }

    TsPacket const before = Start("000001E0 0000 800000 04");
    // Fifteen packets are made and thrown away, so the counter comes round to the value it had in
    // before. Only the differing contents tell that after is no copy.
    for (int lost = 0; lost < 15; ++lost)
        More("05");
    TsPacket const after = Start("000001E0 0000 800000 06");
    ASSERT_EQ(after.GetContinuityCounter(), before.GetContinuityCounter());
    EXPECT_THAT(Convert({before, after}), ElementsAre("04", "06")) << "fifteen packets lost, not a copy";
}

TEST(PesConversion, GivesTheEndOfASectionThatStandsBeforeTheNextOne)
{
    // The pointer field 02 says that 0506 still belongs to the section that is open, so it comes
    // out as its own fragment ahead of the new section at FC3001.
    EXPECT_THAT(Convert({Start("00 FC3005 0102"), More("0304"), Start("02 0506 FC3001 FF")}),
                ElementsAre("fc30050102", "0304", "0506", "fc3001ff"));
    TsPacket const first = Start("00 FC3005 0102");
    More("0304"); // lost
    // With 0304 missing the open section cannot be completed, so its end 0506 is dropped and
    // output resumes at the section that the pointer field leads to.
    EXPECT_THAT(Convert({first, Start("02 0506 FC3001")}), ElementsAre("fc30050102", "fc3001"))
        << "a packet is missing";
    TsPacket const open = Start("00 FC3005 0102");
    More("0304"); // lost
    // Here the packet after the gap begins no section and is dropped whole. A PES packet is
    // treated otherwise: its payload goes on after a loss.
    EXPECT_THAT(Convert({open, More("0506"), Start("00 FC3001")}), ElementsAre("fc30050102", "fc3001"))
        << "what follows a lost packet";
    // No section is open after a PES packet, so 0506 has nothing to complete and is dropped.
    EXPECT_THAT(Convert({Start("000001E0 0000 800000 01"), Start("02 0506 FC3001")}), ElementsAre("01", "fc3001"));
    TsPacket wrapping = Start("00 FC3005 0102");
    wrapping.SetContinuityCounter(15);
    TsPacket wrapped = More("0304");
    wrapped.SetContinuityCounter(0);
    EXPECT_THAT(Convert({wrapping, wrapped}), ElementsAre("fc30050102", "0304"))
        << "the counter wraps, nothing is lost";
}

TEST(PesConversion, MarksWhereUnitsBeginAndWhereBytesWereLost)
{
    // Each fragment as its bytes, with "+" where it begins a unit and "!" where bytes before it were lost.
    auto const marked = [](std::vector<TsPacket> const& packets) {
        Collector<Fragment> fragments;
        TsToEsConverter converter;
        converter.Subscribe(fragments);
        PutAll(converter, packets);
        std::vector<std::string> texts;
        for (auto const& fragment : fragments.Take())
            texts.push_back(ToHex(fragment.GetData()) + (fragment.BeginsUnit() ? "+" : "") +
                            (fragment.FollowsLoss() ? "!" : ""));
        return texts;
    };
    TsPacket const pes = Start("000001E0 0000 800000 01"), next = More("02");
    More("03"); // lost
    TsPacket const after = More("04"), nextPes = Start("000001E0 0000 800000 05");
    // The mark sits on the first fragment after the gap alone, so 05 begins its unit without one.
    EXPECT_THAT(marked({pes, next, after, nextPes}), ElementsAre("01+", "02", "04!", "05+"))
        << "the payload of a PES packet goes on";

    // The unit ends after 7 of the 9 fixed header bytes. Joining the bytes of foreign to them
    // would read a header from the wrong places, so that packet is dropped too, and the loss is
    // marked on the next fragment that does come out, 07.
    TsPacket const cutHeader = Start("000001E0 0000 80");
    More("80"); // lost
    TsPacket const foreign = More("05 2100010003 06"), again = Start("000001E0 0000 800000 07");
    EXPECT_THAT(marked({cutHeader, foreign, again}), ElementsAre("07+!")) << "a PES header is not made whole";

    TsPacket const section = Start("00 FC3005 0102"), ending = Start("02 0304 FC3001");
    More("0506"); // lost
    TsPacket const resumed = Start("02 0708 FC3002");
    // The tail 0708 is dropped because of the gap, so the loss is told on fc3002 instead. In
    // ending, where nothing is missing, the tail 0304 comes out and neither part is marked.
    EXPECT_THAT(marked({section, ending, resumed}), ElementsAre("fc30050102+", "0304", "fc3001+", "fc3002+!"));
}

TEST(PesConversion, APacketThatBreaksTheCounterCostsOnlyItself)
{
    // The given counter replaces the one from Packet, so the tables below are read by these
    // numbers, whatever was made before.
    auto const numbered = [](std::string const& hex, uint8_t counter) {
        TsPacket packet = hex.starts_with("000001") ? Start(hex) : More(hex);
        packet.SetContinuityCounter(counter);
        return packet;
    };
    TsPacket const pes = numbered("000001E0 0000 800000 01", 3);
    TsPacket const b = numbered("02", 4), c = numbered("03", 5), d = numbered("04", 6), e = numbered("05", 7);
    TsPacket const f = numbered("06", 8), g = numbered("07", 9);
    // A stray has a counter that does not follow on. 9 is one that the stream could reach later,
    // while 12 is far from its run.
    TsPacket const stray = numbered("ee", 9), other = numbered("dd", 12);
    TsPacket const burst[] = {numbered("c1", 13), numbered("c2", 14), numbered("c3", 15)};
    TsPacket spliced = numbered("000001E0 0000 800000 09", 1); // where a splicer joined another stream
    spliced.SetDiscontinuityIndicator(true);
    // After b (4) the stream expects 5. In "two packets swapped" d (6) is held, c (5) fills the
    // gap, and both come out in order without a mark. In "two losses close together" 6 and then 8
    // come with no 5 or 7, so both 04 and 06 are marked. In "a burst of another stream's" 13, 14
    // and 15 follow one another, but c (5) resumes the old count and the burst is dropped.
    struct Case_t {
        char const* name;
        std::vector<TsPacket> packets;
        std::vector<std::string> fragments;
    } const cases[] = {
        {"a late copy", {pes, b, c, pes, d}, {"01+", "02", "03", "04"}},
        {"two packets swapped", {pes, b, d, c, e}, {"01+", "02", "03", "04", "05"}},
        {"a packet two late", {pes, b, d, e, c, f}, {"01+", "02", "03", "04", "05", "06"}},
        {"a run sent late", {pes, b, e, f, c, d, g}, {"01+", "02", "03", "04", "05", "06", "07"}},
        {"two strays", {pes, b, stray, other, c}, {"01+", "02", "03"}},
        {"a burst of another stream's", {pes, b, burst[0], burst[1], burst[2], c, d}, {"01+", "02", "03", "04"}},
        {"a stray right after a loss", {pes, b, other, d, e}, {"01+", "02", "04!", "05"}},
        {"a late copy right after a loss", {pes, b, pes, d, e}, {"01+", "02", "04!", "05"}},
        {"a copy of the one held", {pes, b, d, d, e}, {"01+", "02", "04!", "05"}},
        {"two losses close together", {pes, b, d, f, g}, {"01+", "02", "04!", "06!", "07"}},
        {"one held at the end", {pes, b, d}, {"01+", "02", "04!"}},
        {"two held at the end", {pes, b, other, d}, {"01+", "02", "04!"}},
        {"a loss right before a splice", {pes, b, d, e, spliced}, {"01+", "02", "04!", "05", "09+!"}},
    };
    for (auto const& [name, packets, fragments] : cases) {
        // A fresh converter for each case, since held packets and the expected counter would
        // otherwise leak into the next one.
        Collector<Fragment> collected;
        TsToEsConverter converter;
        converter.Subscribe(collected);
        PutAll(converter, packets);
        std::vector<std::string> texts;
        for (auto const& fragment : collected.Take())
            texts.push_back(ToHex(fragment.GetData()) + (fragment.BeginsUnit() ? "+" : "") +
                            (fragment.FollowsLoss() ? "!" : ""));
        EXPECT_EQ(texts, fragments) << name;
    }
}

// A held packet normally waits for later packets of its own PID. On a PID that sends rarely that
// could take very long, so the container also counts the packets of all PIDs and lets go after
// HOLD_PERIOD of them in some cases. The parts below pin down which cases those are.
TEST(HeldPackets, WaitOnASparsePidNoLongerThanTheHoldPeriodOfTheWholeStream)
{
    constexpr uint64_t PERIOD = TsContainer::HOLD_PERIOD;
    auto const numbered = [](std::string const& hex, uint8_t counter) {
        TsPacket packet = hex.starts_with("000001") ? Start(hex) : More(hex);
        packet.SetContinuityCounter(counter);
        return packet;
    };
    TsPacket const pes = numbered("000001BD 0000 800000 01", 3), b = numbered("02", 4), d = numbered("04", 6);
    // Nobody listens on PID 0x200, so these packets reach no collector; they only move the count
    // on.
    auto const other = [] { return Packet(false, FromHex("ee"), 0x200); };
    auto const marked = [](std::vector<Fragment> const& fragments) {
        std::vector<std::string> texts;
        for (Fragment const& fragment : fragments)
            texts.push_back(ToHex(fragment.GetData()) + (fragment.FollowsLoss() ? "!" : ""));
        return texts;
    };

    // Whatever the phase of the count: a packet after a loss, then only other PIDs' packets.
    for (uint64_t phase = 0; phase < PERIOD; ++phase) {
        Collector<Fragment> fragments;
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        container.SubscribeFragment(1, PID, fragments);
        // The packets sent first shift where the period falls relative to the ones under test, so
        // that each possible offset is tried.
        for (uint64_t i = 0; i < phase; ++i)
            container.PutPacket(other());
        for (TsPacket const& packet : {pes, b, d})
            container.PutPacket(packet);
        uint64_t waited = 0;
        // 01 and 02 come out at once, and the third fragment is the held 04. The limit of 4 *
        // PERIOD ends the loop if it is never released.
        while (fragments.Count() < 3 && waited < 4 * PERIOD) {
            container.PutPacket(other());
            ++waited;
        }
        // The wait depends on the phase but lies between one period and just under two. Less than
        // one could give up on a packet that is merely late.
        EXPECT_GE(waited, PERIOD) << phase;
        EXPECT_LT(waited, 2 * PERIOD) << phase;
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("01", "02", "04!")) << phase;
    }

    // A late copy that the PID's next packet tells within the period changes nothing, however the period falls.
    for (uint64_t phase = 0; phase < PERIOD; ++phase) {
        Collector<Fragment> fragments;
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        container.SubscribeFragment(1, PID, fragments);
        for (uint64_t i = 0; i < phase; ++i)
            container.PutPacket(other());
        for (TsPacket const& packet : {pes, b, pes})
            container.PutPacket(packet);
        // PERIOD - 1 foreign packets and then 03 itself make exactly PERIOD packets after the late
        // copy, the longest gap in which it is sure to be still held.
        for (uint64_t i = 0; i + 1 < PERIOD; ++i)
            container.PutPacket(other());
        container.PutPacket(numbered("03", 5));
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("01", "02", "03")) << phase;
    }

    // A run sent early waits for the packets that it overtook, however long the PID takes to send them.
    TsPacket const c = numbered("03", 5), e = numbered("05", 7), f = numbered("06", 8);
    for (uint64_t phase = 0; phase < PERIOD; ++phase) {
        Collector<Fragment> fragments;
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        container.SubscribeFragment(1, PID, fragments);
        for (uint64_t i = 0; i < phase; ++i)
            container.PutPacket(other());
        // In counters this is 3, 4, 7, 8, 5: 7 and 8 came early, 5 is in line and only 6 is still
        // missing.
        for (TsPacket const& packet : {pes, b, e, f, c})
            container.PutPacket(packet);
        for (uint64_t i = 0; i < 4 * PERIOD; ++i)
            container.PutPacket(other());
        // 05 and 06 are still held after four periods. Since 5 came after them, 6 can be expected
        // as well, so time alone must not release them as following a loss.
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("01", "02", "03")) << phase;
        // In line now, it waits for the PID's next packet, which tells it from strays whose counters the stream
        // reached: one that follows it proves it the stream's, and then it waits as a run after a loss would.
        container.PutPacket(d);
        for (uint64_t i = 0; i < 4 * PERIOD; ++i)
            container.PutPacket(other());
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("04")) << phase;
        container.PutPacket(numbered("07", 9));
        // Two periods are enough, as the wait after a loss stays below that. 05 and 06 come out
        // without a loss mark, because 6 did arrive.
        for (uint64_t i = 0; i < 2 * PERIOD; ++i)
            container.PutPacket(other());
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("05", "06", "07")) << phase;
    }

    // A stray whose counter the stream reaches is told by the stream's own packet on that counter, however late.
    for (uint64_t phase = 0; phase < PERIOD; ++phase) {
        Collector<Fragment> fragments;
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        container.SubscribeFragment(1, PID, fragments);
        for (uint64_t i = 0; i < phase; ++i)
            container.PutPacket(other());
        // The stray ee has counter 7, like the real packet e. By the time the stream has sent 5
        // and 6 and gets to 7, more than a period has passed since ee came, yet it must not have
        // been given out in place of e.
        for (TsPacket const& packet : {pes, b, numbered("ee", 7), c, d}) { // each within the period of the one before
            container.PutPacket(packet);
            for (uint64_t i = 0; i < PERIOD / 2; ++i)
                container.PutPacket(other());
        }
        container.PutPacket(e);
        EXPECT_THAT(marked(fragments.Take()), ElementsAre("01", "02", "03", "04", "05")) << phase;
    }

    // The end of the container is the end of the input: what is held comes out, once, as following a loss.
    Collector<Fragment> atTheEnd;
    {
        // The inner block destroys the container before the check, while the collector outside it
        // lives on to receive 04 from the destructor.
        Qen::CSchedule schedule;
        TsContainer container(schedule);
        container.SubscribeFragment(1, PID, atTheEnd);
        container.PutPackets(std::vector{pes, b, d});
    }
    EXPECT_THAT(marked(atTheEnd.Take()), ElementsAre("01", "02", "04!"));
}

// Converters belong to a PID, not to a listener, so a later listener joins in the middle of a unit
// and the state goes only when the last one leaves.
TEST(FragmentListeners, ShareOneConverterForAsLongAsAnyIsLeft)
{
    LogCapture const log;
    Collector<Fragment> first, second, stranger;
    Qen::CSchedule schedule;
    TsContainer container(schedule);
    container.SubscribeFragment(1, PID, first);
    container.PutPacket(Start("000001E0 0000 800000 01"));
    // The second listener gets 02 although it missed the unit start. With a converter of its own
    // that payload would be dropped.
    container.SubscribeFragment(2, PID, second);
    container.SubscribeFragment(2, PID, stranger);
    // The first call removes the listener. The other two find nothing to remove but stay silent,
    // as the converter is still there for others.
    for (int i = 0; i < 3; ++i)
        container.UnsubscribeFragment(2, PID, stranger);
    container.PutPacket(More("02"));
    container.UnsubscribeFragment(1, PID, first);
    container.PutPacket(More("03"));
    // It subscribed with 2 and leaves with 1, and is found all the same: the PID and the listener
    // are what counts here.
    container.UnsubscribeFragment(1, PID, second);
    EXPECT_THAT(log.Lines(), testing::IsEmpty());
    // No converter is left on the PID now, and this is what puts the one line in the log.
    container.UnsubscribeFragment(1, PID, second);
    // The listener starts with a new converter that has seen no unit start, so 04 is dropped and
    // the first list ends at 02.
    container.SubscribeFragment(1, PID, first);
    container.PutPacket(More("04"));

    EXPECT_THAT(Describe(first.Take()), ElementsAre("01", "02"));
    EXPECT_THAT(Describe(second.Take()), ElementsAre("02", "03"));
    EXPECT_EQ(stranger.Count(), 0u);
    EXPECT_THAT(log.Lines(), ElementsAre("TsContainer: Unsubscribe from missing delegate"));
}

TEST(DescramblerHook, ItsOutputReplacesThePacketAndIsNeverOverwrittenWhileKept)
{
    std::vector<TsPacket> const packets{Start("000001E0 0000 800000 01"), More("02"), More("03"), More("04"),
                                        More("05")};
    // A descrambler keeps the header of the packet that it replaces.
    TsPacket own = More("55");
    own.SetContinuityCounter(packets[3].GetContinuityCounter());
    // True puts clear in the place of the packet, false keeps the received one. For the third
    // packet clear is changed to A3 but the answer is false, so 03 is expected.
    auto const descrambler = [&](TsPacket const& received, TsPacket& clear) {
        // The payload is one byte and stands at the very end of the 188-byte packet. 01 | A0 gives
        // the a1 of the expected list.
        uint8_t const last = received.GetData()[187];
        if (last == 4) {
            // The same packet stays with the descrambler. A fifth packet is still written through
            // CopyFrom after it, and 55 must read the same when the fragments are described at the
            // end.
            clear = own;
            return true;
        }
        clear.CopyFrom(received);
        clear.GetData()[187] = last | 0xA0;
        return last != 3;
    };
    Bytes stream;
    for (auto const& packet : packets)
        Append(stream, packet.GetData());
    EXPECT_THAT(Describe(FragmentsOf(stream, PID, descrambler)), ElementsAre("a1", "a2", "03", "55", "a5"));
}

TEST(ContainerClock, FollowsThePcrOfTheProgramLastAskedFor)
{
    FakeClock clock;
    Qen::CSchedule schedule;
    TsContainer container(schedule);
    TableFeed feed(schedule, container.GetDemultiplexer());
    feed.Send(0, PatOf({{1, 0x20}, {2, 0x20}}));
    feed.Send(0x20, PmtOf(1, {{0x1B, 0x100}}));
    feed.Send(0x20, PmtOf(2, {{0x1B, 0x200}}));
    // The extension of 7 is the same in each packet, so a lost or wrongly scaled extension shows
    // in the comparisons.
    auto const pcrPacket = [](uint16_t pid, uint64_t base) {
        TsPacket packet = Packet(false, {}, pid);
        packet.SetPcrFlag(true);
        packet.SetPcrBase(base);
        packet.SetPcrExtension(7);
        return packet;
    };

    auto const stc = container.GetStc(1, 0);
    container.PutPacket(pcrPacket(0x100, 900'000));
    // This belongs to program 2 while program 1 is being followed, so it must not move the clock.
    container.PutPacket(pcrPacket(0x200, 1));
    TsPacket tooShort = pcrPacket(0x100, 5);
    tooShort.SetAdaptationFieldControl(TsPacket::AdaptationFieldControl_e::AdaptationAndPayload);
    // A length of 1 has room for the flags byte alone, so the PCR flag announces six bytes that
    // are not there. Reading them regardless would set the clock from something that is no PCR.
    tooShort.SetAdaptationFieldLength(1);
    container.PutPacket(tooShort);
    clock.Advance(1'000);
    // One second is 90,000 ticks of the PCR base, so 900,000 becomes 990,000.
    EXPECT_EQ(stc->GetCurrentTime(), Pcr(990'000, 7));

    // The caller gets the same clock object, which from now on follows program 2, also for those
    // who asked for it earlier.
    EXPECT_EQ(container.GetStc(2, 0), stc);
    // The arrival time lies 3,000 ticks of 27 MHz in the past. At 300 per base tick that is 10, so
    // the clock reads 1,000 + 10 = 1,010. The PCR of program 1 that comes next is ignored.
    container.PutPacket(ArrivalTsPacket(pcrPacket(0x200, 1'000).GetData(), Qen::Time::GetTicks27M() - 3'000));
    container.PutPacket(pcrPacket(0x100, 990'000));
    EXPECT_EQ(stc->GetCurrentTime(), Pcr(1'010, 7));
}

} // namespace
} // namespace Vyr::Test
