/*
 * Checks the conversion of SCTE 35 sections into SMPTE 2010 ancillary packets that carry an SCTE
 * 104 message, with biTStream as the independent reader of the result. The conversion cases build
 * a section, run it through Convert(), let MessageIn() check and join the packets, and compare the
 * operations that OperationsOf() writes as hexadecimal text. The insertion time matters
 * throughout, because the pre-roll is the distance from it to the splice. Other cases run the road
 * through Scte35Processor, once with AncAggregator behind it, or feed Scte35Defragmenter with
 * fragments cut at awkward places.
 */
#include <vyr/anc/scte/Scte35Processor.h>

#include "../St291Witness.h"
#include "SpliceSections.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"

#include <vyr/anc/core/AncAggregator.h>

#include <bitstream/scte/104.h>
#include <bitstream/smpte/2010.h>
#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using Texts = std::vector<std::string>;

constexpr uint64_t SECOND = 90'000;
constexpr uint64_t WRAP = uint64_t{1} << 33;
constexpr uint64_t SAMPLE_SPLICE_TIME = 1936310318;

VideoCodecInfo_t VideoAt(uint64_t numerator, uint64_t denominator)
{
    VideoCodecInfo_t info;
    info.picture.frameRateNumerator = numerator;
    info.picture.frameRateDenominator = denominator;
    return info;
}

/// The message that biTStream finds in the packets.
Bytes MessageIn(std::vector<AncPacket_t> const& packets)
{
    Bytes message;
    for (auto const& packet : packets) {
        EXPECT_EQ(packet.did, S291_SCTE104_DID);
        EXPECT_EQ(packet.sdid, S291_SCTE104_SDID);
        auto const words = CheckedWords(packet);
        EXPECT_EQ(s2010_get_version(&words.at(0)), S2010_VERSION);
        // The loop runs by reference, so comparing addresses tells the first and the last packet.
        // A lone packet is both and has neither flag.
        EXPECT_EQ(s2010_get_following(words.data()), &packet != &packets.front());
        EXPECT_EQ(s2010_get_continued(words.data()), &packet != &packets.back());
        message.insert(message.end(), words.begin() + S2010_HEADER_SIZE, words.end());
    }
    EXPECT_EQ(scte104_get_opid(&message.at(0)), SCTE104_OPID_MULTIPLE);
    EXPECT_EQ(scte104_get_size(message.data()), message.size());
    EXPECT_TRUE(scte104m_validate(message.data()));
    // The operation one past the last must begin where the message ends, so the operations leave
    // no stray bytes.
    EXPECT_EQ(scte104m_get_op(message.data(), scte104m_get_num_ops(message.data())), message.data() + message.size());
    return message;
}

/// The opID and the data of each operation, in hexadecimal.
Texts OperationsOf(Bytes const& message)
{
    Texts operations;
    for (uint8_t i = 0; i < scte104m_get_num_ops(message.data()); ++i) {
        uint8_t const* const operation = scte104m_get_op(message.data(), i);
        // The operation's length field is left out, so expected texts go straight from the opID to
        // the data.
        operations.push_back(ToHex({operation, 2}) +
                             ToHex({scte104o_get_data(operation), scte104o_get_data_length(operation)}));
    }
    return operations;
}

std::vector<AncPacket_t> Convert(Bytes const& section, Pcr const& pts = Pcr(0),
                                 VideoCodecInfo_t const& video = VideoAt(25, 1))
{
    Scte104Converter converter;
    converter.SetVideoCodecInfo(video);
    Scte104AdpContainer container;
    EXPECT_TRUE(converter.ConvertScte35ToAncPackets(Scte35Au(ToSlice(section), pts), container));
    return container.GetAncPackets();
}

std::string Hex(std::string_view spaced)
{
    return ToHex(FromHex(spaced));
}

TEST(Scte104, CarriesThePublishedInsertFromTransportPacketsToTheNextVideoFrame)
{
    AncAggregator aggregator;
    aggregator.Configure(DisplayFormat_e::Hd1080i2997, false);
    Scte35Processor processor;
    processor.SetVideoCodecInfo(VideoAt(30000, 1001));
    processor.Subscribe({&aggregator, &AncAggregator::PutFrame});

    // 181000 ticks before the splice. At 3003 ticks a frame that is 60.27 frames, so the pre-roll
    // is 60 * 3003 = 180180 ticks, or 2002 ms. Counted from the frame before, it would be 61
    // frames and 2035 ms.
    uint64_t const nextFrame = SAMPLE_SPLICE_TIME - 2 * SECOND - 1000;
    aggregator.GetPackets(Pcr(nextFrame - 3003, 0));
    Bytes packet = Join({FromHex("47 41 00 10 00"), SampleSpliceInsert()});
    packet.resize(TsPacket::SIZE, 0xFF);
    for (auto const& fragment : FragmentsOf(packet, 0x100))
        processor.GetSubscriber()(fragment);

    Bytes const message = MessageIn(aggregator.GetPackets(Pcr(nextFrame, 0)));
    uint8_t const* const operation = scte104m_get_op(message.data(), 0);
    ASSERT_EQ(scte104o_get_opid(operation), SCTE104_OPID_SPLICE);
    uint8_t const* const request = scte104o_get_data(operation);
    EXPECT_EQ(scte104srd_get_insert_type(request), SCTE104SRD_START_NORMAL);
    EXPECT_EQ(scte104srd_get_event_id(request), 0x4800008F);
    EXPECT_EQ(scte104srd_get_pre_roll_time(request), 2002); // 60 whole frames
    // In tenths of a second, rounded down: 5426421 ticks / 9000 = 602.9.
    EXPECT_EQ(scte104srd_get_break_duration(request), 602);
    EXPECT_EQ(scte104srd_get_auto_return(request), 1);
    EXPECT_EQ(OperationsOf(message).at(1), Hex("010A 01 00000135"));
}

TEST(Scte104, CarriesThePublishedTimeSignalWithItsSegmentation)
{
    EXPECT_THAT(
        OperationsOf(MessageIn(Convert(SampleTimeSignal(), Pcr(1924989008 - SECOND, 0)))),
        ElementsAre(Hex("0104 03E8"), Hex("010B 4800008E 00 0133 08 08 000000002CA0A18A 34 02 00 00 00 00 01 01 03")));
}

TEST(Scte104, TranslatesEachCommand)
{
    // The insert type follows from the flags byte: DF is out of network and immediate, giving 02;
    // 4F is back in and timed, giving 03; 7F is back in and immediate, giving 04. The duration of
    // that last one, 0x1FFFFFFFF ticks, is more tenths of a second than 16 bits hold, so it
    // becomes FFFF. Bandwidth reservation and schedule go out under 0100, with length, protocol
    // version and type in front.
    struct {
        uint8_t type;
        std::string_view command, operation;
    } const cases[] = {
        {SPLICE_NULL, "", "0102"},
        {BANDWIDTH_RESERVATION, "", "0100 0000 00 07"},
        {SPLICE_SCHEDULE, "01 00000003 FF", "0100 0006 00 04 01 00000003 FF"},
        {TIME_SIGNAL, "7F", "0104 0000"},
        {SPLICE_INSERT, "00000007 FF", "0101 05 00000007 0000 0000 0000 00 00 00"},
        {SPLICE_INSERT, "00000007 7F DF 0009 01 02", "0101 02 00000007 0009 0000 0000 01 02 00"},
        {SPLICE_INSERT, "00000007 7F 4F FE00015F90 0009 01 02", "0101 03 00000007 0009 03E8 0000 01 02 00"},
        {SPLICE_INSERT, "00000007 7F 7F 7FFFFFFFFF 0009 01 02", "0101 04 00000007 0009 0000 FFFF 01 02 00"},
        {SPLICE_INSERT, COMPONENT_INSERT, "0101 01 12345678 0BAD 0000 012C 03 04 01"},
    };
    for (auto const& [type, command, operation] : cases)
        EXPECT_THAT(OperationsOf(MessageIn(Convert(SpliceSection(type, command)))), ElementsAre(Hex(operation)));
    // A pts_time of 0 must count as given: with the adjustment of one second it means tick 90000,
    // hence 1000 ms and not 0.
    Bytes const atTimeZero = SpliceSection(SPLICE_INSERT, "00000007 7F CF FE00000000 0009 01 02", "", SECOND);
    EXPECT_THAT(OperationsOf(MessageIn(Convert(atTimeZero))),
                ElementsAre(Hex("0101 01 00000007 0009 03E8 0000 01 02 00")));
    EXPECT_EQ(Scte104Msg().GetSerialMomData(), FromHex("FFFF 000C 00 00 00 0000 00 00 00"));
}

TEST(Scte104, TranslatesEachDescriptorOrSendsItAsItIs)
{
    // Operation 0 comes from the splice_null itself, so the descriptor's is the second; an empty
    // text means that it produced none.
    auto const translate = [](std::string_view descriptor) {
        Texts const operations = OperationsOf(MessageIn(Convert(SpliceSection(SPLICE_NULL, "", descriptor))));
        return operations.size() > 1 ? operations[1] : "";
    };
    // Durations become whole seconds and leftover frames: 0x20F58 is 135000 ticks, so 1 second and
    // 0x0C = 12 of the 12.5 frames at 25 a second. The last two descriptors hold no
    // provider_avail_id, so no operation is sent for them.
    std::pair<std::string_view, std::string_view> const translated[] = {
        {"01 08 43554549 0A 5F 3132", "0109 0A 02 3132"},
        {"02 09 43554549 00000009 FF", "010B 00000009 01 0000 00 00 00 00 00 00 00 00 00 00 00"},
        {"02 10 43554549 00000009 7F B6 01 01 AA 10 02 03",
         "010B 00000009 00 0000 01 01 AA 10 02 03 00 01 01 00 01 02"},
        // 1.5 s; 50000 s, which is above 2^32 ticks; and more than the field holds
        {"02 14 43554549 00000009 7F C0 0000020F58 00 00 10 00 00",
         "010B 00000009 00 0001 00 00 10 00 00 0C 0000000000"},
        {"02 14 43554549 00000009 7F C0 010C388D00 00 00 10 00 00",
         "010B 00000009 00 C350 00 00 10 00 00 00 0000000000"},
        {"02 14 43554549 00000009 7F C0 7F00000000 00 00 10 00 00",
         "010B 00000009 00 FFFF 00 00 10 00 00 00 0000000000"},
        {"00 04 43554549", ""},
        {"00 02 4355", ""},
    };
    for (auto const& [descriptor, operation] : translated)
        EXPECT_EQ(translate(descriptor), Hex(operation));

    // What cannot be translated goes out byte for byte under 0108, after a count of 1. In the case
    // with 5F that byte announces two characters where one follows; in the last case the UPID
    // length C8 runs past the end.
    for (std::string const opaque : {
             "00 08 41424344 00000135",                         // another identifier
             "03 05 43554549 01",                               // another tag
             "02 10 43554549 00000009 7F 3F 00 00 00 10 00 00", // by component
             "00 06 43554549 0135",                             // too short for their fields
             "01 07 43554549 0A 5F 31",
             "02 0F 43554549 00000009 7F BF 01 C8 10 00 00",
         })
        EXPECT_EQ(translate(opaque), Hex("0108 01" + opaque));
}

TEST(Scte104, HoldsAtMostTwentyOperations)
{
    std::string descriptors;
    for (int i = 0; i < 25; ++i)
        descriptors += AVAIL_DESCRIPTOR;
    EXPECT_EQ(OperationsOf(MessageIn(Convert(SpliceSection(SPLICE_NULL, "", descriptors)))).size(), 20);
}

TEST(Scte104, CountsThePreRollInWholeFramesUpToItsLimit)
{
    // The pre-roll is (ptsTime + adjustment - insertion) modulo 2^33, cut down to whole frames and
    // then to milliseconds. At 30000/1001, 180000 ticks hold 59 frames of 3003, so 177177 / 90 =
    // 1968. At 15/1 no frames are counted: 90900 / 90 = 1010. Above 65535 ms the result is 0, as
    // it is for a splice one tick in the past, whose distance wraps to nearly 2^33.
    struct {
        uint64_t ptsTime, adjustment, insertion, numerator, denominator, preRoll;
    } const cases[] = {
        {3 * SECOND, 0, SECOND, 30000, 1001, 1968},
        {3 * SECOND, 0, SECOND, 60000, 1001, 1968}, // frame pairs
        {SECOND, 0, 0, 24000, 1001, 1000},          // taken for 24
        {SECOND + 900, 0, 0, 15, 1, 1010},          // an unknown rate
        {5'898'239, 0, 0, 15, 1, 65535},
        {5'898'240, 0, 0, 15, 1, 0},
        {SECOND, 0, SECOND + 1, 25, 1, 0},
        {WRAP - SECOND, 3 * SECOND, SECOND, 25, 1, 1000},
        {0, 2 * SECOND, SECOND, 25, 1, 1000}, // 0 is a time like any other
        {0, 0, WRAP - SECOND, 25, 1, 1000},
    };
    for (auto const& test : cases) {
        FieldWriter time;
        // The first of these seven bits is time_specified_flag, which has to come out as 1 for the
        // time to be read.
        time.Reserved(7);
        time.Bits(test.ptsTime, 33);
        Bytes const section = SpliceSection(TIME_SIGNAL, ToHex(time.View()), "", test.adjustment);
        Bytes const message =
            MessageIn(Convert(section, Pcr(test.insertion, 0), VideoAt(test.numerator, test.denominator)));
        EXPECT_EQ(LoadBe16(&message[message.size() - 2]), test.preRoll) << &test - cases;
    }
}

TEST(Scte104, CutsALongMessageIntoPackets)
{
    // The message has 16 bytes of its own, and 7 for each descriptor besides its descriptor_length.
    auto const dataCounts = [](std::vector<uint8_t> const& lengths) {
        Bytes loop;
        for (uint8_t const length : lengths)
            Append(loop, Join({{0xF0, length}, RandomBytes(length)}));
        auto const packets = Convert(SpliceSection(SPLICE_NULL, "", ToHex(loop)));
        MessageIn(packets);
        std::vector<unsigned> counts;
        for (auto const& packet : packets)
            counts.push_back(packet.dataCount);
        return counts;
    };
    // A packet takes 254 bytes of the message behind one header byte. 16 + 7 + 231 = 254 fills one
    // packet, and one byte more opens a second with a dataCount of 2. The three lengths give 16 +
    // 21 + 563 = 600 = 254 + 254 + 92.
    EXPECT_THAT(dataCounts({231}), ElementsAre(255));
    EXPECT_THAT(dataCounts({232}), ElementsAre(255, 2));
    EXPECT_THAT(dataCounts({255, 255, 53}), ElementsAre(255, 255, 93));
}

TEST(Scte104, ACloneHasItsOwnInsertionTimeAndOutlivesTheSection)
{
    ByteSlice const section = ToSlice(SampleTimeSignal());
    Scte104AdpContainer container;
    ASSERT_TRUE(Scte104Converter().ConvertScte35ToAncPackets(Scte35Au(section, Pcr()), container));
    Texts const untimed = OperationsOf(MessageIn(container.GetAncPackets()));
    // Overwrites the bytes that the container was made from; if it kept only a view of them, the
    // operations below would no longer match.
    std::ranges::fill(section, 0);

    auto const clone = container.Clone();
    // The time is set after the conversion, so the pre-roll has to follow the PTS that the
    // container holds when its packets are asked for.
    clone->SetPts(Pcr(1924989008 - SECOND, 0));
    EXPECT_THAT(OperationsOf(MessageIn(clone->GetAncPackets())), ElementsAre(Hex("0104 03E8"), untimed.at(1)));
    container.SetPts(Pcr());
    EXPECT_THAT(OperationsOf(MessageIn(container.GetAncPackets())), ElementsAre(Hex("0104 0000"), untimed.at(1)));
}

TEST(Scte35Processor, NumbersOnlyTheSectionsThatItConverts)
{
    Collector<AdpContainer> containers;
    Scte35Processor processor;
    processor.Subscribe(containers);
    Bytes encrypted = SampleSpliceInsert();
    encrypted[4] |= 0x80;
    // Without a fresh CRC the section could be turned away for the wrong reason.
    Reseal(encrypted);
    Bytes foreign = SampleSpliceInsert();
    foreign[0] = 0xFD;
    Bytes fullPacket = SampleSpliceInsert();
    fullPacket.resize(184, 0xFF);
    Bytes const two = Join({SampleTimeSignal(), SampleSpliceInsert()});
    // Four sections are fit for conversion: the first, the one with stuffing behind it, and the
    // two in the last fragment. Numbers start at 0, so the last message has number 3; a rejected
    // section that used up a number would raise it.
    for (Bytes const& data : {SampleSpliceInsert(), encrypted, SpliceSection(1, ""), foreign, fullPacket, two})
        processor.GetSubscriber()(Fragment(ToSlice(data), Pcr(), 0));

    LogCapture const log;
    processor.PutAu(AccessUnit(ToSlice(SampleSpliceInsert()), Pcr(), Pcr()));
    EXPECT_THAT(log.Lines(), ElementsAre("Access unit not Scte35Au."));

    ASSERT_EQ(containers.Count(), 4) << "two sections back to back in one fragment";
    EXPECT_FALSE(containers[3].GetPts().IsValid());
    EXPECT_EQ(scte104m_get_message_number(MessageIn(containers[3].GetAncPackets()).data()), 3);
}

TEST(Scte35Defragmenter, GivesEachSectionOnceHoweverItIsCut)
{
    Collector<AccessUnit> units;
    Scte35Defragmenter defragmenter;
    defragmenter.Subscribe(units);
    std::vector<Bytes> sent;
    // Pieces of one byte part even the table_id from the length; pieces of 59 bytes hold the
    // 50-byte insert whole.
    for (size_t pieceSize = 1; pieceSize < 60; ++pieceSize) {
        sent.push_back(pieceSize % 2 != 0 ? SampleSpliceInsert() : SampleTimeSignal());
        for (ByteSlice rest = ToSlice(sent.back()); !rest.empty(); rest.Skip(pieceSize))
            defragmenter.PutFragment(Fragment(rest.Sub(0, pieceSize), Pcr(), 0));
    }
    std::vector<Bytes> received;
    for (auto const& unit : units.Items())
        received.push_back(ToBytes(unit.GetData()));
    EXPECT_EQ(received, sent);
}

TEST(Scte35Defragmenter, ASectionOpenWhenAUnitBeginsIsDropped)
{
    Collector<AccessUnit> units;
    Scte35Defragmenter defragmenter;
    defragmenter.Subscribe(units);
    auto const put = [&](ByteView data, Fragment::Marks_t marks) {
        defragmenter.PutFragment(Fragment(ToSlice(data), Pcr(), 0, marks));
    };
    constexpr Fragment::Marks_t begins{.beginsUnit = true}, continues{}, afterLoss{.followsLoss = true};

    // Its second packet looks like a short section, but for the CRC.
    Bytes twoPackets = SpliceSection(SPLICE_NULL, "", ToHex(Join({{0xF0, 250}, Bytes(250)})));
    // These bytes read as a table_id and a section_length of 17, so the 89-byte tail seems to
    // start with a section of 20 bytes.
    std::ranges::copy(FromHex("FC 30 11"), twoPackets.begin() + 183);
    Reseal(twoPackets);
    auto const head = ByteView(twoPackets).first(183), tail = ByteView(twoPackets).subspan(183);

    // In turn: the first head is dropped when the insert begins, and the second when the third
    // begins; the third joins its tail. The last head is dropped by the loss, and the tail after
    // that must not be taken for a new section.
    put(head, begins);
    put(Join({SampleSpliceInsert(), Bytes(133, 0xFF)}), begins);
    put(head, begins);
    put(head, begins);
    put(tail, continues);
    put(head, begins);
    put(tail, afterLoss);
    put(tail, continues);
    ASSERT_EQ(units.Count(), 2);
    EXPECT_EQ(ToBytes(units[0].GetData()), SampleSpliceInsert());
    EXPECT_EQ(ToBytes(units[1].GetData()), twoPackets);
}

} // namespace
} // namespace Vyr::Test
