/*
 * Holds SpliceInfoSection and the views of its commands and descriptors against published
 * sections, against tshark and against damaged bytes. A test wraps the bytes of a section, takes
 * the command from GetCommandBuffer() into the view for its type, and asks the section for its
 * descriptors. Dissect() and FieldsOf() bring tshark's values and the library's own into one
 * order, so that they compare as plain lists. Two tests first send the sections through packets
 * and Scte35Defragmenter, and the last ones pin the text that the views print. IsValid() speaks
 * for the lengths in a section, not for its CRC, which several tests leave stale.
 */
#include <vyr/anc/scte/SpliceInfoSection.h>

#include "SpliceSections.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/Slices.h"
#include "support/TsPacking.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/anc/scte/Scte35Defragmenter.h>

#include <vyr/anc/scte/Scte104Converter.h>

#include <gmock/gmock.h>

#include <sstream>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using Numbers = std::vector<uint64_t>;

template <typename View>
std::string Dump(ByteView bytes)
{
    std::ostringstream text;
    View(ToSlice(bytes)).Format(text);
    return text.str();
}

/// Every value that tshark finds for these fields, field after field.
Numbers Dissect(Bytes const& section, std::string const& prefix, std::vector<std::string> fields)
{
    // Unit start on PID 0x100, payload only, and a pointer_field of 0. That leaves 183 bytes; a
    // longer section would be cut off by the resize below.
    Bytes packet = Join({FromHex("47 41 00 10 00"), section});
    packet.resize(TsPacket::SIZE, 0xFF);
    for (auto& field : fields)
        field.insert(0, prefix);

    Numbers numbers;
    auto const rows = TsharkFieldsOfTs(packet, fields, "scte35");
    // One packet gives one row. A field that occurs several times comes as one text with commas,
    // and base 0 lets stoull read both decimal and 0x numbers.
    for (auto const& column : rows.at(0)) {
        for (auto const& value : Split(column, ','))
            numbers.push_back(std::stoull(value, nullptr, 0));
    }
    return numbers;
}

TEST(SpliceInfoSection, ReadsThePublishedSpliceInsert)
{
    SpliceInfoSection const section(ToSlice(SampleSpliceInsert()));
    ASSERT_TRUE(section.IsValid());
    EXPECT_EQ(section.GetCommandType(), SPLICE_INSERT);
    EXPECT_EQ(section.GetCwIndex(), 0xFF);

    SpliceInsert const insert(section.GetCommandBuffer());
    EXPECT_EQ(insert.GetEventId(), 0x4800008F);
    // The source is the upper 4 bits of the event ID and the number the lower 28, so 0x4800008F
    // splits into 4 and 0x800008F.
    EXPECT_EQ(insert.GetEventSource(), 4);
    EXPECT_EQ(insert.GetEventNumber(), 0x800008F);
    EXPECT_TRUE(insert.GetNetworkEvent() && insert.GetProgramSpliceFlag() && insert.GetAutoReturnFlag());
    EXPECT_EQ(insert.GetPtsTime(), 1936310318);
    EXPECT_EQ(insert.GetBreakDuration(), 5426421);

    ASSERT_EQ(section.GetSpliceDescriptorCount(), 1);
    EXPECT_EQ(AsText(section.GetSpliceDescriptor(0)->GetIdentifier()), "CUEI");
    EXPECT_EQ(ToHex(section.GetSpliceDescriptor(0)->GetPrivateData()), "00000135");
    // An index past the last descriptor gives an empty result that can be tested.
    EXPECT_FALSE(section.GetSpliceDescriptor(1));
}

TEST(SpliceInfoSection, ReadsThePublishedTimeSignalInEitherSectionForm)
{
    Bytes longForm = SampleTimeSignal();
    // Sets section_syntax_indicator. The long form has 5 more header bytes after section_length,
    // so the length grows by 5 and the fields behind them move. The CRC is not renewed, and the
    // section must count as valid all the same.
    longForm[1] |= 0x80;
    longForm[2] += 5;
    longForm.insert(longForm.begin() + 3, 5, 0xEE);

    for (Bytes const& bytes : {SampleTimeSignal(), longForm}) {
        SpliceInfoSection const section(ToSlice(bytes));
        ASSERT_TRUE(section.IsValid());
        EXPECT_EQ(TimeSignal(section.GetCommandBuffer()).GetPtsTime(), 1924989008);
        auto const segmentation = section.GetSpliceDescriptor(0);
        ASSERT_TRUE(segmentation);
        EXPECT_EQ(segmentation->GetTag(), 2);
        EXPECT_EQ(LoadBe32(segmentation->GetDataPtr()), 0x4800008E);
        // The duration stands behind the 4-byte event ID, the cancel byte and the flags byte:
        // 27630000 ticks, or 307 seconds.
        EXPECT_EQ(LoadBe<5>(segmentation->GetDataPtr() + 6), 27630000);
    }
}

TEST(SpliceInfoSection, AgreesWithTsharkOnAComponentInsert)
{
    // The adjustment needs the 33rd bit; a reader that kept only 32 would give 2.
    Bytes const bytes = SpliceSection(SPLICE_INSERT, COMPONENT_INSERT, AVAIL_DESCRIPTOR, 0x1'0000'0002);
    SpliceInfoSection const section(ToSlice(bytes));
    ASSERT_TRUE(section.IsValid());
    SpliceInsert const insert(section.GetCommandBuffer());
    // Dissect() returns the values in the order of the names asked for, so both lists have to keep
    // the same order.
    EXPECT_THAT(Dissect(bytes, "scte35_si.", {"event_id", "break.duration", "upid", "avail", "avails_expected"}),
                ElementsAre(insert.GetEventId(), insert.GetBreakDuration(), insert.GetUniqueProgramId(),
                            insert.GetAvailNum(), insert.GetAvailsExpected()));
    EXPECT_FALSE(insert.HasPtsTime());
    EXPECT_EQ(section.GetPtsAdjustment(), 0x1'0000'0002);
    EXPECT_EQ(section.GetSpliceDescriptorCount(), 1);
}

TEST(SpliceInfoSection, AgreesWithTsharkOnASchedule)
{
    Bytes const bytes = SpliceSection(SPLICE_SCHEDULE, THREE_EVENT_SCHEDULE, AVAIL_DESCRIPTOR);
    SpliceInfoSection const section(ToSlice(bytes));
    ASSERT_TRUE(section.IsValid());
    SpliceSchedule const schedule(section.GetCommandBuffer());
    ASSERT_EQ(schedule.GetEventCount(), 3);
    auto const program = schedule.GetEvent(0), component = schedule.GetEvent(1), cancelled = schedule.GetEvent(2);
    // Values come field after field, not event after event, and an event adds nothing for a field
    // that it lacks: three event IDs, one UTC time from the program event, one duration from the
    // component event, then two program IDs and two avail numbers, since the cancelled event has
    // neither.
    EXPECT_THAT(Dissect(bytes, "scte35_splice_schedule.splice.",
                        {"event_id", "utc_splice_time", "break_duration.duration", "unique_program_id", "avail_num"}),
                ElementsAre(program->GetEventId(), component->GetEventId(), cancelled->GetEventId(),
                            program->GetUtcSpliceTime(), component->GetBreakDuration(), program->GetUniqueProgramId(),
                            component->GetUniqueProgramId(), program->GetAvailNum(), component->GetAvailNum()));
    // 4 bytes for the ID, 1 for the cancel flag, 1 for the other flags, 4 for the UTC time, 2 for
    // the program ID and 2 for the avails; this event has no break_duration.
    EXPECT_EQ(program->GetBuffer().size(), 14);
    EXPECT_TRUE(cancelled->GetCancelIndicator());
    EXPECT_FALSE(schedule.GetEvent(3));
    EXPECT_EQ(section.GetSpliceDescriptorCount(), 1);
}

TEST(SpliceInfoSection, FindsTheDescriptorsByTheFieldsOfTheCommand)
{
    std::pair<uint8_t, std::string_view> const commands[] = {
        {SPLICE_NULL, ""},
        {SPLICE_SCHEDULE, "00"},
        {TIME_SIGNAL, "7F"},
        {SPLICE_INSERT, "00000001 FF"},                        // cancelled
        {SPLICE_INSERT, "00000001 7F DF 0001 00 00"},          // immediate
        {SPLICE_INSERT, "00000001 7F CF 7F 0001 00 00"},       // no time
        {SPLICE_INSERT, "00000001 7F 9F 02 01 02 0001 00 00"}, // immediate, by component
    };
    for (auto const& [type, command] : commands) {
        Bytes bytes = SpliceSection(type, command, std::string(AVAIL_DESCRIPTOR) + "01 09 00"); // the second is cut off
        // splice_command_length is the low 4 bits of byte 11 together with byte 12. 0xFFF means
        // that it is not given, so the end of the command must be found from its own fields; one
        // byte off, and the descriptor loop would be read from the wrong place.
        bytes[11] = bytes[12] = 0xFF;
        SpliceInfoSection const section(ToSlice(bytes));
        ASSERT_TRUE(section.IsValid()) << command;
        // GetCommandSize() gives the raw field, while GetCommandBuffer() gives the bytes that the
        // command really takes.
        EXPECT_EQ(section.GetCommandSize(), 0xFFF);
        EXPECT_EQ(ToBytes(section.GetCommandBuffer()), FromHex(command));
        EXPECT_EQ(section.GetSpliceDescriptorCount(), 1) << command;
    }
}

TEST(SpliceInfoSection, SkipsACommandThatItDoesNotReadBySpliceCommandLength)
{
    // The length 004 covers deadbeef, and the 0000 after it is the empty descriptor loop.
    Bytes const published = FromHex("fc301500000000000000fff004ffdeadbeef00006e1a19ed");
    Bytes const withDescriptors =
        SpliceSection(0xFF, "deadbeef 0102", std::string(AVAIL_DESCRIPTOR) + "0008 43554549 0000ABCD");
    Bytes const reserved = SpliceSection(0x42, "0123456789", AVAIL_DESCRIPTOR);
    for (auto const& [bytes, descriptors] : {std::pair{published, 0}, {withDescriptors, 2}, {reserved, 1}}) {
        SpliceInfoSection const section(ToSlice(bytes));
        ASSERT_TRUE(section.IsValid()) << ToHex(bytes);
        EXPECT_EQ(section.GetSpliceCommandSize(), section.GetCommandSize());
        EXPECT_EQ(section.GetSpliceDescriptorCount(), descriptors);
    }
    SpliceInfoSection const section(ToSlice(withDescriptors));
    EXPECT_EQ(ToHex(section.GetCommandBuffer()), "deadbeef0102");
    EXPECT_EQ(ToHex(section.GetSpliceDescriptor(1)->GetPrivateData()), "0000abcd");
    EXPECT_THAT(Dissect(withDescriptors, "",
                        {"scte35_private_command.identifier", "scte35.splice_descriptor.provider_avail_id"}),
                ElementsAre(0xDEADBEEF, 0x135, 0xABCD));

    // Nothing but the length tells where such a command ends.
    Bytes notGiven = withDescriptors;
    // Only the low 4 bits of this byte belong to the length. For this command 0xFFF is taken as
    // 4095 bytes, which run past the end, so the section must be invalid and its end not guessed.
    notGiven[11] |= 0x0F;
    notGiven[12] = 0xFF;
    LogCapture const log;
    EXPECT_FALSE(SpliceInfoSection(ToSlice(notGiven)).IsValid());
    EXPECT_THAT(log.Lines().at(0), HasSubstr("pos 11 length 4095 size"));
}

/// Each field's values in the order of the sections, as SpliceInfoSection and the command views read them.
std::map<std::string, Numbers> FieldsOf(std::vector<Bytes> const& sections)
{
    // The keys are tshark's field names, so that a caller can ask tshark for just these. A section
    // without a field adds no value to it, as an empty cell adds none on tshark's side.
    std::map<std::string, Numbers> fields;
    for (Bytes const& bytes : sections) {
        SpliceInfoSection const section(ToSlice(bytes));
        EXPECT_TRUE(section.IsValid()) << ToHex(bytes);
        for (auto const& [name, value] : std::initializer_list<std::pair<char const*, uint64_t>>{
                 {"scte35.tid", section.GetTableId()},
                 {"scte35.len", section.GetSectionLength()},
                 {"scte35.protocol_version", section.GetProtocolVersion()},
                 {"scte35.pts_adjustment", section.GetPtsAdjustment()},
                 {"scte35.cw_index", section.GetCwIndex()},
                 {"scte35.splice_command_length", section.GetCommandSize()},
                 {"scte35.splice_command_type", section.GetCommandType()},
                 {"scte35.crc", LoadBe32(&bytes[bytes.size() - Section::CRC_SIZE])}})
            fields[name].push_back(value);
        size_t loopLength = 0;
        for (auto const& descriptor : section.GetSpliceDescriptors()) {
            fields["scte35.splice_descriptor.tag"].push_back(descriptor->GetTag());
            // GetBfsLength() counts the tag and length bytes too, which descriptor_length does
            // not.
            fields["scte35.splice_descriptor.length"].push_back(descriptor->GetBfsLength() - 2);
            fields["scte35.splice_descriptor.identifier"].push_back(LoadBe32(descriptor->GetIdentifier().begin()));
            if (descriptor->GetTag() == 2) // segmentation_descriptor
                fields["scte35.splice_descriptor.event_id"].push_back(LoadBe32(descriptor->GetDataPtr()));
            loopLength += descriptor->GetBfsLength();
        }
        // Compared with the length that tshark reads from the section, the sum shows a descriptor
        // that was skipped or read twice.
        fields["scte35.desc_len"].push_back(loopLength);

        ByteSlice const command = section.GetCommandBuffer();
        if (section.GetCommandType() == TIME_SIGNAL)
            fields["scte35_time.splice.pts"].push_back(TimeSignal(command).GetPtsTime());
        if (section.GetCommandType() == SPLICE_INSERT)
            fields["scte35_si.event_id"].push_back(SpliceInsert(command).GetEventId());
        if (section.GetCommandType() == SPLICE_SCHEDULE)
            for (uint8_t event = 0; event < SpliceSchedule(command).GetEventCount(); ++event)
                fields["scte35_splice_schedule.splice.event_id"].push_back(
                    SpliceSchedule(command).GetEvent(event)->GetEventId());
        if (section.GetCommandType() == 0xFF)
            fields["scte35_private_command.identifier"].push_back(LoadBe32(command.begin()));
    }
    return fields;
}

TEST(SpliceInfoSection, EverySectionComesThroughTheContainerHoweverThePacketsHoldThem)
{
    std::vector<Bytes> sections = PublishedSamples();
    sections.push_back(SamplePrivateCommand());
    sections.push_back(SpliceSection(0xFF, "deadbeef 0102", AVAIL_DESCRIPTOR));
    sections.push_back(SpliceSection(SPLICE_SCHEDULE, THREE_EVENT_SCHEDULE, AVAIL_DESCRIPTOR));
    sections.push_back(SpliceSection(SPLICE_INSERT, COMPONENT_INSERT, AVAIL_DESCRIPTOR, 0x1'0000'0002));
    // Twice, so that the second round is cut elsewhere.
    std::vector<Bytes> sent = sections;
    sent.insert(sent.end(), sections.begin(), sections.end());
    Bytes const stream = PackSections(sent, 0x100).stream;

    Collector<AccessUnit> units;
    Scte35Defragmenter defragmenter;
    defragmenter.Subscribe(units);
    for (auto const& fragment : FragmentsOf(stream, 0x100))
        defragmenter.PutFragment(fragment);
    std::vector<Bytes> received;
    for (auto const& unit : units.Items())
        received.push_back(ToBytes(unit.GetData()));
    // The bytes must be right before the fields are worth comparing, because FieldsOf() reads what
    // was received and tshark what was sent.
    ASSERT_EQ(received, sent);

    // tshark loses some sections that share a packet, so it reads them one to a packet.
    Bytes alone;
    for (size_t i = 0; i < sent.size(); ++i)
        Append(alone, PackSections({sent[i]}, 0x100, 0, uint8_t(i)).stream);
    auto const ours = FieldsOf(received);
    std::vector<std::string> names;
    for (auto const& [name, values] : ours)
        names.push_back(name);
    auto const rows = TsharkFieldsOfTs(alone, names, "scte35");
    // The names went to tshark in this order, so column n of a row belongs to names[n]. Rows and
    // their comma lists, taken one after another, add up to the order of the sections.
    for (size_t column = 0; column < names.size(); ++column) {
        Numbers theirs;
        for (auto const& row : rows)
            for (auto const& value : Split(row.at(column), ','))
                theirs.push_back(std::stoull(value, nullptr, 0));
        EXPECT_EQ(theirs, ours.at(names[column])) << names[column];
    }
}

TEST(SpliceInfoSection, ASectionThatLostAPacketDoesNotComeThroughTheContainer)
{
    // The first ends in the packet where the second begins, and that packet is lost: the second's continuation must
    // not stand in for the first one's end.
    std::vector<Bytes> const sections = {SpliceSection(0xFF, "deadbeef" + std::string(2 * 180, '1')),
                                         SpliceSection(0xFF, "deadbeef" + std::string(2 * 280, '2')),
                                         SampleTimeSignal()};
    // The first section has 204 bytes: 183 in the first packet and 21 in the second, where the
    // section of 304 bytes begins. With the second packet taken out below, only the last section
    // still has all its bytes.
    Bytes stream = PackSections(sections, 0x100).stream;
    ASSERT_EQ(stream.size(), 4 * TsPacket::SIZE);
    stream.erase(stream.begin() + TsPacket::SIZE, stream.begin() + 2 * TsPacket::SIZE);

    Collector<AccessUnit> units;
    Scte35Defragmenter defragmenter;
    defragmenter.Subscribe(units);
    for (auto const& fragment : FragmentsOf(stream, 0x100))
        defragmenter.PutFragment(fragment);
    ASSERT_EQ(units.Count(), 1);
    EXPECT_EQ(ToBytes(units[0].GetData()), sections[2]);
}

TEST(SpliceInfoSection, SaysWhyItIsInvalid)
{
    auto const reasonWith = [](size_t offset, uint8_t value) {
        Bytes bytes = SampleSpliceInsert();
        // The CRC is not renewed, so the reason logged must come from the changed length alone.
        bytes[offset] = value;
        LogCapture const log;
        EXPECT_FALSE(SpliceInfoSection(ToSlice(bytes)).IsValid());
        return log.Lines().at(0);
    };
    EXPECT_THAT(reasonWith(2, 9), testing::MatchesRegex("IsValid\\(\\)[0-9]+: Section too short. 9"));
    // The command begins at byte 14, so 37 bytes would end at 51, one past the 50 there are. In
    // the same way the descriptor loop begins at byte 36, and 15 bytes would end at 51. The pos in
    // the text is where the length field stands.
    EXPECT_THAT(reasonWith(12, 37), HasSubstr("Trying to access illegal memory. pos 11 length 37 size 50"));
    EXPECT_THAT(reasonWith(35, 15), HasSubstr("pos 34 length 15 size 50"));
}

/// Uses everything that reads the bytes, whether they are valid or not.
bool ReadAndConvert(ByteView bytes)
{
    SpliceInfoSection const section(ToSlice(bytes));
    // The same bytes go to the views of other commands too, so each view has to keep its reads
    // within what it is given, whatever the bytes mean.
    ByteSlice const command = section.GetCommandBuffer();
    Dump<SpliceInsert>(command);
    Dump<SpliceSchedule>(command);
    Dump<TimeSignal>(command);
    Dump<SpliceDescriptor>(command);
    SpliceSchedule(command).GetEvent(1);
    for (auto const& descriptor : section.GetSpliceDescriptors())
        Dump<SpliceDescriptor>({descriptor->GetBfsPtr(), descriptor->GetBfsLength()});
    Scte104AdpContainer container;
    return Scte104Converter().ConvertScte35ToAncPackets(Scte35Au(section.GetData(), Pcr(0)), container);
}

TEST(SpliceInfoSection, SurvivesEveryTruncationAndEveryDamagedByte)
{
    LogCapture const log;
    for (Bytes bytes : {SampleSpliceInsert(), SampleTimeSignal(), SpliceSection(SPLICE_INSERT, COMPONENT_INSERT),
                        SpliceSection(SPLICE_SCHEDULE, THREE_EVENT_SCHEDULE, "01 08 43554549 0A 5F 31 32")}) {
        for (int lengthNotGiven = 0; lengthNotGiven < 2; ++lengthNotGiven) {
            for (size_t size = 0; size < bytes.size(); ++size) {
                // Only the CRC may be missing. With one byte less the descriptor loop or its
                // length is cut, and the conversion has to fail.
                EXPECT_EQ(ReadAndConvert(ByteView(bytes).first(size)), size >= bytes.size() - Section::CRC_SIZE);
                for (uint8_t value : {0x00, 0x03, 0x7F, 0xFF}) {
                    Bytes damaged = bytes;
                    damaged[size] = value;
                    // The result is not checked, since a byte may be replaced by its own value and
                    // the section still convert. What counts is that reading ends without a crash.
                    ReadAndConvert(damaged);
                }
            }
            // The second round runs with the length not given, so that truncated and damaged bytes
            // also reach the search for the command's end. bytes is a copy, so it may be changed.
            bytes[11] = bytes[12] = 0xFF;
        }
    }
}

TEST(SpliceDump, PrintsAnInsertFieldByField)
{
    // EF is 1110 1111: out of network, program splice and duration set, immediate clear, then four
    // reserved bits. FE000DBBA0 is one flag bit, six reserved bits and the 33-bit value 0xDBBA0 =
    // 900000, first as a time and then as a duration.
    EXPECT_EQ(Dump<SpliceInsert>(FromHex("00000001 7F EF FE000DBBA0 FE000DBBA0 0001 00 00")), R"(SpliceInsert_t
   splice_event_id: 1 (0x00000001)
   splice_event_source: 0 (0x0)
   splice_event_number: 1 (0x0000001)
   splice_event_cancel_indicator: 0 (0x0)
   reserved: 127 (0x7f)
   out_of_network_indicator: 1 (0x1)
   program_splice_flag: 1 (0x1)
   duration_flag: 1 (0x1)
   splice_immediate_flag: 0 (0x0)
   reserved_2: 15 (0xf)
   splice_time:
      time_specified_flag: 1 (0x1)
      reserved1: 63 (0x3f)
      pts_time: 900000 (0x000dbba0)
   break_duration:
      auto_return: 1 (0x1)
      reserved: 63 (0x3f)
      duration: 900000 (0x000dbba0)
   unique_program_id: 1 (0x0001)
   avail_num: 0 (0x00)
   avails_expected: 0 (0x00))");
}

TEST(SpliceDump, PrintsALayoutWithOrWithoutItsName)
{
    std::ostringstream time;
    // The second argument decides whether the layout's name comes first. 7F has its top bit clear,
    // so no pts_time follows, and the other 7 bits print as reserved2 and not as reserved1.
    SpliceTime_t{FromHex("7F")}.Format(time, true, 0);
    EXPECT_EQ(time.str(), "SpliceTime_t\n   time_specified_flag: 0 (0x0)\n   reserved2: 127 (0x7f)");

    std::ostringstream duration;
    BreakDuration_t{FromHex("FE000DBBA0")}.Format(duration, false, 0);
    EXPECT_THAT(duration.str(),
                testing::AllOf(HasSubstr("duration: 900000"), testing::Not(HasSubstr("BreakDuration_t"))));
}

TEST(SpliceDump, PrintsTheOtherStructures)
{
    EXPECT_EQ(Dump<SpliceNull>({}), "SpliceNull_t");
    EXPECT_EQ(Dump<BandwidthReservation>({}), "BandwidthReservation_t");
    EXPECT_THAT(Dump<SpliceSchedule::Event>(FromHex("00000003 FF")),
                testing::StartsWith("SpliceScheduleEvent_t\n   splice_event_id: 3 "));
    EXPECT_EQ(Dump<TimeSignal>(FromHex("7F")),
              "TimeSignal_t\n   splice_time:\n      time_specified_flag: 0 (0x0)\n      reserved2: 127 (0x7f)");
    // A single event prints without an index; with three, the last is headed [2].
    EXPECT_THAT(Dump<SpliceSchedule>(FromHex("01 00000003 FF")),
                HasSubstr("\n   splice_events:\n      splice_event_id"));
    EXPECT_THAT(Dump<SpliceSchedule>(FromHex(THREE_EVENT_SCHEDULE)), HasSubstr("\n   splice_events[2]:\n"));
    // The five bytes after descriptor_length show twice: Descriptor_t only counts them, and below
    // it they are split into the identifier CUEI and one private byte, 2A = 42.
    EXPECT_EQ(Dump<SpliceDescriptor>(FromHex("02 05 43554549 2A")), R"dump(SpliceDescriptor_t
   Descriptor_t
      descriptor_tag: 2 (0x02)
      descriptor_length: 5 (0x05)
      private_byte: uint8_t[5]
   identifier: "CUEI"
   private_byte: 42 (0x2a))dump");
}

} // namespace
} // namespace Vyr::Test
