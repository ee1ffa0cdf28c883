#include <vyr/anc/scte/Scte35Defragmenter.h>

#include "SpliceSections.h"
#include "support/Collector.h"
#include "support/Slices.h"
#include "support/TsPacking.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <vyr/anc/scte/SpliceInfoSection.h>
#include <vyr/ts/engine/SectionAccess.h>

#include <gmock/gmock.h>

#include <qen/Crc.h>

#include <random>

namespace Vyr::Test {
namespace {

constexpr uint16_t PID = 0x1F0;

/// What the table engine delivers of the PID.
std::vector<Bytes> SectionsOfTheTableEngine(ByteView stream)
{
    Collector<Section> sections;
    Qen::CSchedule schedule;
    Demultiplexer demultiplexer;
    SectionAccess access(schedule, demultiplexer);
    access.Subscribe(PID, sections);
    for (TsPacket const& packet : SplitPackets(stream))
        demultiplexer.PutTsPacket(packet);
    RunSchedule(schedule);
    access.Unsubscribe(PID, sections);
    std::vector<Bytes> result;
    for (Section const& section : sections.Take())
        result.push_back(ToBytes(section.GetSectionBuffer()));
    return result;
}

/// What the splice road of the container delivers of the PID.
std::vector<Bytes> SectionsOfTheContainer(ByteView stream)
{
    Collector<AccessUnit> units;
    Scte35Defragmenter defragmenter;
    defragmenter.Subscribe(units);
    for (Fragment const& fragment : FragmentsOf(stream, PID))
        defragmenter.PutFragment(fragment);
    std::vector<Bytes> result;
    for (AccessUnit const& unit : units.Take())
        result.push_back(ToBytes(unit.GetData()));
    return result;
}

/// A private_command of `size` bytes in all, which only its length measures.
Bytes PrivateCommand(size_t size, unsigned seed)
{
    return SpliceSection(0xFF, "deadbeef" + ToHex(RandomBytes(size - 24, seed)));
}

/// Each section as the number of the one sent that it equals byte for byte, or as what it is.
std::vector<std::string> Named(std::vector<Bytes> const& received, std::vector<Bytes> const& sent)
{
    std::vector<std::string> names;
    for (Bytes const& section : received) {
        auto const found = std::ranges::find(sent, section);
        names.push_back(found != sent.end() ? "#" + std::to_string(found - sent.begin())
                                            : std::to_string(section.size()) + " bytes, " +
                                                  (Qen::Crc::Mpeg2(section) == 0 ? "unknown" : "failing its CRC"));
    }
    return names;
}

/// Both roads give just the sections all of whose packets arrived.
void ExpectOnlyTheWholeSections(Packed_t const& packed, std::vector<Bytes> const& sections,
                                std::set<size_t> const& lost)
{
    Bytes const arriving = packed.Arriving(lost);
    auto const whole = Named(packed.Whole(sections, lost), sections);
    auto const lostText = testing::PrintToString(lost);
    EXPECT_EQ(Named(SectionsOfTheContainer(arriving), sections), whole) << lostText;
    EXPECT_EQ(Named(SectionsOfTheTableEngine(arriving), sections), whole) << lostText;
}

TEST(SpliceCarriage, ASectionWhoseHeaderEndsAPacketIsNotLost)
{
    // The private command's table_id is the last byte of the first packet, and the next packet has no unit start.
    std::vector<Bytes> const sections = {SampleSpliceInsert(), PrivateCommand(404, 1)};
    Packed_t const packed = PackSections(sections, PID, 132);
    ASSERT_EQ(packed.stream[TsPacket::SIZE - 1], SpliceInfoSection::TABLE_ID);
    ASSERT_EQ(packed.stream[TsPacket::SIZE + 1] & 0x40, 0);
    for (size_t header = 1; header <= 3; ++header) {
        Packed_t const cut = PackSections(sections, PID, 133 - header);
        EXPECT_THAT(Named(SectionsOfTheContainer(cut.stream), sections), testing::ElementsAre("#0", "#1")) << header;
    }
    ExpectOnlyTheWholeSections(packed, sections, {});
}

TEST(SpliceCarriage, NoSectionBeginsInAPacketWithoutUnitStart)
{
    // A section that looks whole stands where stuffing should follow the end of one that the packet before began.
    std::vector<Bytes> const sections = {PrivateCommand(300, 1), SampleTimeSignal()};
    Packed_t packed = PackSections({sections[0]}, PID);
    ASSERT_EQ(packed.PacketCount(), 2u);
    size_t const end = TsPacket::SIZE + TsPacket::HEADER_SIZE + sections[0].size() - (TsPacket::MAX_PAYLOAD_SIZE - 1);
    ASSERT_LE(end + sections[1].size(), packed.stream.size());
    std::ranges::copy(sections[1], packed.stream.begin() + ptrdiff_t(end));
    EXPECT_THAT(Named(SectionsOfTheContainer(packed.stream), sections), testing::ElementsAre("#0"));
    EXPECT_THAT(Named(SectionsOfTheTableEngine(packed.stream), sections), testing::ElementsAre("#0"));
}

TEST(SpliceCarriage, TheContainerGivesWhatTheTableEngineGivesWhereverTheSectionsFall)
{
    std::vector<Bytes> sections = PublishedSamples();
    sections.push_back(SamplePrivateCommand());
    std::vector<std::string> lengths;
    Bytes everyShift;
    for (size_t shift = 0; shift <= 182; ++shift) {
        SCOPED_TRACE(shift);
        Packed_t const packed = PackSections(sections, PID, shift);
        ExpectOnlyTheWholeSections(packed, sections, {});
        for (size_t lost = 0; lost < packed.PacketCount(); ++lost)
            ExpectOnlyTheWholeSections(packed, sections, {lost});

        // tshark loses a section whose header does not fit its first packet.
        if (shift + 1 + Section::SHORT_HEADER_SIZE > TsPacket::MAX_PAYLOAD_SIZE)
            continue;
        Append(everyShift, PackSections(sections, uint16_t(0x100 + shift), shift).stream);
        for (Bytes const& section : sections)
            lengths.push_back(std::to_string(section.size() - Section::SHORT_HEADER_SIZE));
    }
    // tshark reads the same sections from these packets, so they are packed as a multiplexer would pack them.
    std::vector<std::string> theirs;
    for (auto const& row : TsharkFieldsOfTs(everyShift, {"scte35.len"}, "scte35"))
        for (auto const& value : Split(row.at(0), ','))
            theirs.push_back(value);
    EXPECT_EQ(theirs, lengths);
}

TEST(SpliceCarriage, LostPacketsCostOnlyTheSectionsThatTheyHeld)
{
    // Sections of all sizes, from those that share a packet to those that span several.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<Bytes> sections;
        for (size_t count = 3 + random() % 4; sections.size() < count;)
            sections.push_back(random() % 3 == 0 ? PublishedSamples()[random() % 8]
                                                 : PrivateCommand(24 + random() % 500, random()));
        Packed_t const packed = PackSections(sections, PID, random() % 183, uint8_t(random()));
        size_t const count = packed.PacketCount();
        for (size_t first = 0; first < count; ++first) {
            for (size_t second = first; second < count; ++second) {
                std::set<size_t> const lost{first, second};
                ASSERT_EQ(Named(SectionsOfTheContainer(packed.Arriving(lost)), sections),
                          Named(packed.Whole(sections, lost), sections))
                    << testing::PrintToString(lost);
            }
        }
    }
}

TEST(SpliceCarriage, NoSectionThatFailsItsCrcIsPassedOn)
{
    std::vector<Bytes> const sections = {PrivateCommand(4000, 1), SampleTimeSignal(), PrivateCommand(300, 2)};
    Packed_t const packed = PackSections(sections, PID);

    Bytes flipped = packed.stream;
    flipped[TsPacket::SIZE * 2 + 100] ^= 0x10;
    EXPECT_THAT(Named(SectionsOfTheContainer(flipped), sections), testing::ElementsAre("#1", "#2"));
    EXPECT_THAT(Named(SectionsOfTheTableEngine(flipped), sections),
                testing::ElementsAre("4000 bytes, failing its CRC", "#1", "#2"))
        << "the table engine leaves the CRC to the tables";

    // Sixteen lost packets bring the counter back to where it would have gone on.
    std::set<size_t> lost;
    for (size_t i = 3; i < 3 + 16; ++i)
        lost.insert(i);
    EXPECT_THAT(Named(SectionsOfTheContainer(packed.Arriving(lost)), sections), testing::ElementsAre("#1", "#2"));
}

} // namespace
} // namespace Vyr::Test
