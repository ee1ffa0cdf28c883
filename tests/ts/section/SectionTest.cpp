/*
 * Checks Section and SectionList byte by byte: hex text becomes a section, setters or getters work
 * on it, and the outcome is compared with known bytes or field values. The tests of single
 * sections cover the CRC, the consistency check, the long and short forms and printing. Those of
 * lists cover the split into transport packets, lists with empty slots, and assignment, after
 * which two lists share the same sections.
 */
#include "ts/ModelFixtures.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Vyr::Test {
namespace {

/// As ffmpeg writes it.
constexpr char const* PAT = "00b00d0001c100000001f0002ab104b2";

TEST(Section, CrcMatchesTheCheckValue)
{
    // The digits read as a short section longer than its slice, all of which the CRC then covers.
    EXPECT_EQ(Section(ToSlice(FromText("123456789")), false).CalculateCrc(), 0x0376E6E7u);
}

TEST(Section, IsConsistentNeedsLengthAndCrc)
{
    // The last case has a length of 8 that matches its 11 bytes, yet the long form needs 5 bytes
    // of fields and 4 of CRC. 707000 passes without a CRC because it is a short section.
    std::pair<std::string, bool> const cases[] = {{PAT, true},
                                                  {PAT + std::string("ff"), false},
                                                  {"00b00d0001c100000001f0012ab104b2", false},
                                                  {"707000", true},
                                                  {"7070", false},
                                                  {"", false},
                                                  {"00b000", false},
                                                  {"00b0080001c10000000000", false}};
    for (auto const& [hex, consistent] : cases)
        EXPECT_EQ(Section(HexSlice(hex), false).IsConsistent(), consistent) << hex;
}

TEST(Section, HeaderSettersAndFinalizeBuildAKnownSection)
{
    // The 16 bytes hold an 8-byte header, 4 bytes of data and a CRC still to be filled in.
    Section section(HexSlice("ff00000000000000 0001f000 00000000"), false);
    section.SetTableId(0);
    section.SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e::Long);
    section.SetTableIdExtension(1);
    section.SetVersion(31);
    // The version has 5 bits, so 31 wraps to 0 here.
    section.IncrementVersion();
    section.MakeCurrent();
    EXPECT_FALSE(section.SetSegment(3, 2));
    EXPECT_TRUE(section.GrowDataUntil(section.GetDataPtr() + 4));
    // With false the 4 data bytes stay although only 2 are asked for. The refused 4080 must not
    // touch them either, or section_length would not end as 13.
    EXPECT_TRUE(section.SetDataLength(2, false));
    EXPECT_FALSE(section.SetDataLength(4080, true));
    EXPECT_FALSE(section.CheckReservedFields());
    // Comes after the setters because the CRC covers the bytes they change.
    section.Finalize();
    EXPECT_TRUE(section.CheckReservedFields());
    EXPECT_EQ(ToHex(section.GetData()), PAT);

    // Unlike the version, the last number does not wrap: 254 goes to 255 and stops there.
    EXPECT_TRUE(section.SetSegment(1, 254) && section.IncrementLastNumber());
    EXPECT_FALSE(section.IncrementLastNumber());
    EXPECT_EQ(section.GetLastNumber(), 255);
}

TEST(Section, ShortFormHasItsLongFieldsInTheFirstPayloadByte)
{
    // The one payload byte is a9, whose top five bits give version 21.
    Section const section(HexSlice("707001 a9"), false);
    EXPECT_EQ(section.GetVersion(), 0xA9 >> 3);
    EXPECT_TRUE(section.IsCurrent());
    EXPECT_EQ(section.GetNumber(), 0xA9);
    EXPECT_EQ(section.GetLastNumber(), 0xA9);
    // A length of 5 covers the long fields but no CRC. The data length must then be 0 and not wrap
    // below it.
    EXPECT_EQ(Section(HexSlice("00b005 0001c10000"), false).GetDataLength(), 0u);
}

TEST(Section, PrintsItsFields)
{
    std::ostringstream text;
    // A single payload byte is printed as a value, several only as type and count. The short
    // section shows neither long fields nor a CRC.
    TableOf({Section(HexSlice(PAT), false), Section(HexSlice("707001 0a"), false)}).Format(text);
    EXPECT_EQ(text.str(), R"(Section #0
Section_t
   table_id: 0 (0x00)
   section_syntax_indicator: 1 (0x1)
   private_indicator: 0 (0x0)
   reserved: 3 (0x3)
   section_length: 13 (0x00d)
   table_id_extension: 1 (0x0001)
   reserved_2: 3 (0x3)
   version_number: 0 (0x0)
   current_next_indicator: 1 (0x1)
   section_number: 0 (0x00)
   last_section_number: 0 (0x00)
   private_data_byte: uint8_t[4]
   CRC_32: 716244146 (0x2ab104b2)Section #1
Section_t
   table_id: 112 (0x70)
   section_syntax_indicator: 0 (0x0)
   private_indicator: 1 (0x1)
   reserved: 3 (0x3)
   section_length: 1 (0x001)
   private_data_byte: 10 (0x0a))");
}

TEST(SectionList, SerializesSectionsAtThePacketBoundaries)
{
    // A packet carries 184 bytes and the first one loses a byte to the pointer field. So 183 fits
    // one packet, 184 needs two, and 183 + 184 = 367 is the most that two can hold.
    for (auto const& [size, packets] :
         {std::pair<size_t, size_t>{12, 1}, {183, 1}, {184, 2}, {367, 2}, {368, 3}, {4096, 23}}) {
        SCOPED_TRACE(size);
        Section const section = SectionAround(0x42, RandomBytes(size - 12));
        SectionList const table = TableOf({section, section});
        ByteSlice const output(2 * packets * 188);
        EXPECT_EQ(table.SerializeIntoPackets(output.Sub(0, output.size() - 1), 0x11), 0u);
        ASSERT_EQ(table.SerializeIntoPackets(output, 0x11), 2 * packets);

        Bytes payloads;
        for (size_t i = 0; i < 2 * packets; ++i) {
            EXPECT_EQ(ToHex(output.Sub(i * 188, 4)), i % packets == 0 ? "47401110" : "47001110");
            Append(payloads, output.Sub(i * 188 + 4, 184));
        }
        // Pointer field 0, the section, then 0xFF to the end of the packet: the second section
        // starts in a packet of its own.
        Bytes expected = {0};
        Append(expected, section.GetData());
        expected.resize(packets * 184, 0xFF);
        EXPECT_EQ(payloads, Join({expected, expected}));
    }
}

TEST(SectionList, AssignsLikeAValueAndSharesItsSections)
{
    SectionList table = HexTable(0x42, {"01", "02"});
    SectionList const& same = table;
    table = same;
    SectionList copy;
    copy = table;
    // The copy holds the same sections, so the change shows in table too, but only in the first
    // section.
    copy.SetVersion(9);
    EXPECT_EQ(table.GetVersion(), 9);
    EXPECT_EQ(table.GetSection(1)->GetVersion(), 3);
    // Section numbers have 8 bits, hence at most 256 sections. Index 2 lies past the two slots.
    EXPECT_FALSE(copy.SetSectionCount(0) || copy.SetSectionCount(257) || copy.SetSection(2, Section()));

    copy = SectionList();
    EXPECT_EQ(copy.GetSectionCount(), 0u);
}

TEST(SectionList, WritesTableWideFieldsToItsFirstSection)
{
    SectionList table = HexTable(0x42, {"01", "02"});
    EXPECT_TRUE(table.SetTableId(0x46) && table.SetTableIdExtension(0xABCD) && table.SetVersion(31));
    // Version 31 wraps to 0 and the current bit is cleared, which leaves c0, the two reserved
    // bits.
    EXPECT_TRUE(table.IncrementVersion() && table.MakeNext());
    EXPECT_FALSE(table.IsCurrent());
    EXPECT_EQ(ToHex(table.GetSection(0)->GetData().Sub(3, 3)), "abcdc0");
    EXPECT_EQ(table.GetTableId(), 0x46);
    EXPECT_EQ(table.GetSection(1)->GetTableId(), 0x42);
    EXPECT_TRUE(table.MakeCurrent() && table.IsCurrent());
}

TEST(SectionList, EmptySlotsAreHarmless)
{
    SectionList table;
    table.SetSectionCount(2);
    EXPECT_EQ(table.GetTableId(), 0xFF);
    EXPECT_EQ(table.GetCrc(), 0u);
    EXPECT_FALSE(table.SetVersion(1));
    // Slot 0 stays empty and is skipped, so one packet comes out.
    table.SetSection(1, SectionAround(0, {}));
    EXPECT_EQ(table.SerializeIntoPackets(ByteSlice(188), 0), 1u);
}

} // namespace
} // namespace Vyr::Test
