/*
 * Feeds DVB teletext PES data to an EN301775Processor and checks its two outputs: containers of
 * ancillary packets and whole subtitle records. Hand-made payloads go in through the fixture's Put
 * and PutPes, while recorded or simulated streams arrive as fragments. LinesIn reads OP-47 packets
 * back with biTStream and rebuilds the byte layout of the PES packet, so that those lines compare
 * directly with the input. The last two tests lose or damage transport data and compare what
 * RecordsOf returns with the undamaged payloads.
 */
#include <vyr/anc/teletext/EN301775Processor.h>

#include "../St291Witness.h"
#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Paths.h"
#include "support/PesRoad.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"

#include <bitstream/smpte/rdd08.h>
#include <gmock/gmock.h>

#include <random>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

/// A data unit whose first byte holds the field parity and the line offset.
Bytes DataUnit(uint8_t line, uint8_t id = 0x03)
{
    // A unit is 46 bytes long: id, length 44, line byte, framing code 0xE4 and 42 data bytes. The
    // length counts what follows it, 1 + 1 + 42.
    return Join({{id, 44, line, 0xE4}, RandomBytes(42, line)});
}

/// The data fields that biTStream finds in an OP-47 packet, as a PES packet would have them.
std::vector<Bytes> LinesIn(AncPacket_t const& packet, unsigned counter)
{
    EXPECT_EQ(packet.did, S291_OP47SDP_DID);
    EXPECT_EQ(packet.sdid, S291_OP47SDP_SDID);
    auto const words = CheckedWords(packet);
    uint16_t const* const sdp = words.data();
    EXPECT_EQ(sdp[0], RDD08SDP_IDENT1);
    EXPECT_EQ(sdp[1], RDD08SDP_IDENT2);
    EXPECT_EQ(rdd08sdp_get_length(sdp), words.size());
    EXPECT_EQ(rdd08sdp_get_format(sdp), RDD08SDP_FORMAT_WST);
    EXPECT_EQ(rdd08sdp_get_footer(sdp), RDD08SDP_FOOTER);
    EXPECT_EQ(rdd08sdp_get_counter(sdp), counter);
    EXPECT_TRUE(rdd08sdp_validate(sdp) && rdd08sdp_check_cs(sdp));

    std::vector<Bytes> lines;
    // The slots are filled from the front, so the first zero A byte ends the list.
    for (uint8_t slot = 0; slot < 5 && rdd08sdp_get_a(sdp, slot) != 0; ++slot) {
        uint8_t const place = rdd08sdp_get_a(sdp, slot);
        Bytes& line = lines.emplace_back(1, 0xC0 | rdd08sdpa_get_field(place) << 5 | rdd08sdpa_get_line(place));
        // The first two words are the clock run-in, which a PES packet does not carry. The framing
        // code and 42 data bytes remain, so a line has 44 bytes with its place.
        for (uint16_t const word : std::span(rdd08sdp_get_b(sdp, slot), RDD08SDP_B_SIZE).subspan(2)) {
            unsigned reversed = 0;
            // OP-47 holds the bits in the opposite order to the PES packet: 0x27 becomes the
            // framing code 0xE4. Only the low eight bits count, which leaves out the parity bits
            // of the word.
            for (unsigned bit = 0; bit < 8; ++bit)
                reversed = reversed << 1 | (word >> bit & 1);
            line.push_back(static_cast<uint8_t>(reversed));
        }
    }
    return lines;
}

Bytes FieldOf(Bytes const& dataUnit)
{
    // Drops the id and the length, leaving the 44 bytes that LinesIn rebuilds.
    return {dataUnit.begin() + 2, dataUnit.end()};
}

class Teletext : public testing::Test {
protected:
    Teletext()
    {
        m_Processor.Subscribe(m_Containers);
        m_Processor.SubscribeSubtitle(m_Records);
    }

    void Put(ByteView data, Pcr const& pts, size_t pesLength)
    {
        // The declared PES length is separate from the data, so a test can announce more than it
        // sends or continue a packet with 0.
        m_Processor.GetSubscriber()(Fragment(ToSlice(data), pts, pesLength));
    }

    void PutPes(Bytes const& payload) { Put(payload, Pcr(900, 0), payload.size()); }

    // The collectors are declared before the processor and so outlive it on destruction.
    Collector<AdpContainer> m_Containers;
    Collector<SubtitlePesData_t> m_Records;
    EN301775Processor m_Processor;
};

TEST_F(Teletext, ABroadcastGivesTheSameLinesAsOp47AndAsSt2031)
{
    VYR_REQUIRE_CAPTURE("dvb-teletext.ts");
    for (auto const& fragment : FragmentsOf(ReadFile(CapturePath("dvb-teletext.ts")), 1068))
        m_Processor.GetSubscriber()(fragment);

    std::vector<Bytes> broadcast, op47, st2031;
    for (auto const& record : m_Records.Items()) {
        // Sub(1) skips the data identifier; a remainder shorter than a whole unit is ignored.
        for (ByteSlice units = record.accessUnit.GetData().Sub(1); units.size() >= 46; units.Skip(46)) {
            if (units[0] == 0x03)
                broadcast.push_back(ToBytes(units.Sub(2, 44)));
        }
    }
    for (auto const& container : m_Containers.Items()) {
        // The expected OP-47 counter starts again at 0 for each container, and packets of the
        // other kind do not advance it.
        unsigned counter = 0;
        for (auto const& packet : container.GetAncPackets()) {
            if (packet.feature == AncPacket_t::FEATURE_OP47) {
                std::ranges::copy(LinesIn(packet, counter++), std::back_inserter(op47));
            } else {
                auto const words = CheckedWords(packet);
                // Without their parity bits these are 0x10, 0x03 and 0x2C: data identifier,
                // subtitle unit id and length 44.
                EXPECT_THAT(std::span(words).first(3), ElementsAre(0x110, 0x203, 0x12C));
                st2031.emplace_back(words.begin() + 3, words.end());
            }
        }
    }
    // Guards against two empty lists passing as equal.
    EXPECT_GE(broadcast.size(), 9);
    EXPECT_EQ(st2031, broadcast);
    // OP-47 may regroup lines by field, so only ST 2031 has to keep the broadcast's order.
    EXPECT_THAT(op47, testing::UnorderedElementsAreArray(broadcast));
}

TEST_F(Teletext, TwoLinesGoByFieldAndMoreInTheirOrder)
{
    Bytes const first = DataUnit(0xE7), second = DataUnit(0xD5);
    PutPes(Join({{0x10}, second, first}));
    auto packets = m_Containers.Take().at(0).GetAncPackets();
    ASSERT_EQ(packets.size(), 2);
    EXPECT_THAT(LinesIn(packets[0], 0), ElementsAre(FieldOf(first)));
    EXPECT_THAT(LinesIn(packets[1], 1), ElementsAre(FieldOf(second)));

    // Seven lines exceed the five slots of a packet: the first five fill one, and the last two
    // follow in payload order, not sorted by field.
    PutPes(Join({{0x10}, second, first, second, second, second, first, second}));
    packets = m_Containers.Take().at(0).GetAncPackets();
    ASSERT_EQ(packets.size(), 2);
    EXPECT_EQ(LinesIn(packets[0], 0).size(), 5);
    EXPECT_THAT(LinesIn(packets[1], 1), ElementsAre(FieldOf(first), FieldOf(second)));
}

TEST_F(Teletext, OnlyWholeSubtitleUnitsBecomePackets)
{
    Bytes const subtitle = DataUnit(0xE7);
    // Around the one good subtitle stand a unit of another id, one of length 1, a stuffing unit
    // and one that announces 44 bytes but holds a single one.
    Bytes const payload =
        Join({{0x99}, DataUnit(0xE8, 0x02), {0x03, 1, 0}, subtitle, DataUnit(0xFF, 0xFF), {0x03, 44, 0}});
    PutPes(payload);
    PutPes(Join({{0x10}, DataUnit(0xE8, 0x02)}));

    // Both containers come from the first payload, as the second of them still carries its
    // identifier 0x99. The payload without subtitles adds a record but no container.
    ASSERT_EQ(m_Containers.Count(), 2);
    EXPECT_EQ(m_Containers[1].GetPts(), Pcr(900, 0));
    ASSERT_EQ(m_Containers[1].GetAncPackets().size(), 1);
    EXPECT_EQ(AncPayload(m_Containers[1].GetAncPackets()[0]), Join({{0x99}, subtitle}));
    ASSERT_EQ(m_Records.Count(), 2);
    EXPECT_EQ(m_Records[0],
              (SubtitlePesData_t{SubtitlePesData_t::SUBTITLE_TELETEXT, {ToSlice(payload), Pcr(900, 0), {}}}));
}

TEST_F(Teletext, ABadPesPacketDoesNotHarmTheNext)
{
    Bytes const payload = Join({{0x10}, DataUnit(0xE7)});
    // None of these six may yield a record: no PTS, identifiers just past the ranges 0x10 to 0x1F
    // and 0x99 to 0x9B, no length, a huge continuation, and a packet left one byte short.
    Put(payload, Pcr(), payload.size());
    PutPes(Join({{0x20}, DataUnit(0xE7)}));
    PutPes(Join({{0x9C}, DataUnit(0xE7)}));
    Put(payload, Pcr(1), 0);
    Put(Bytes(6'000'000), Pcr(), 0);
    Put(payload, Pcr(2), payload.size() + 1);

    // A new start replaces the unfinished packet. The next fragment completes it at its declared
    // length, and the surplus copy of the payload is not delivered.
    Put(ByteView(payload).first(10), Pcr(3), payload.size());
    Put(Join({ToBytes(ByteView(payload).subspan(10)), payload}), Pcr(), 0);
    ASSERT_EQ(m_Records.Count(), 1);
    EXPECT_EQ(m_Records[0].accessUnit.GetPts(), Pcr(3));
    EXPECT_EQ(ToBytes(m_Records[0].accessUnit.GetData()), payload);

    LogCapture const log;
    m_Processor.PutAu(m_Records[0].accessUnit);
    EXPECT_THAT(log.Lines(), ElementsAre("Access unit not EN301775Au."));
}

/// The subtitle records of a teletext stream, by PTS.
std::multimap<uint64_t, Bytes> RecordsOf(std::vector<Fragment> const& fragments)
{
    Collector<SubtitlePesData_t> records;
    EN301775Processor processor;
    processor.SubscribeSubtitle(records);
    std::ranges::for_each(fragments, processor.GetSubscriber());
    // A multimap keeps records that share a PTS, which a map would drop.
    std::multimap<uint64_t, Bytes> result;
    for (auto const& record : records.Take())
        result.emplace(record.accessUnit.GetPts().GetBase(), ToBytes(record.accessUnit.GetData()));
    return result;
}

TEST(TeletextRoad, NoRecordMixesTwoPesPacketsWhenABroadcastLosesPackets)
{
    VYR_REQUIRE_CAPTURE("dvb-teletext.ts");
    constexpr uint16_t TELETEXT_PID = 1068;
    constexpr size_t PACKETS = 600;
    Bytes stream;
    for (TsPacket const& packet : SplitPackets(ReadFile(CapturePath("dvb-teletext.ts"))))
        if (packet.GetPid() == TELETEXT_PID && stream.size() < PACKETS * TsPacket::SIZE)
            Append(stream, ByteView(packet.GetTsPacketPointer(), TsPacket::SIZE));
    auto const clean = RecordsOf(FragmentsOf(stream, TELETEXT_PID));
    // More than 200 records also keep the unsigned subtraction of 2 below from wrapping.
    ASSERT_GT(clean.size(), PACKETS / 3);

    // Each run removes two neighbouring packets, one position further on. The gap can take the end
    // of one PES packet and the start of the next, where joining the remains would mix them.
    for (size_t lost = 0; lost + 2 * TsPacket::SIZE <= stream.size(); lost += TsPacket::SIZE) {
        Bytes damaged = stream;
        damaged.erase(damaged.begin() + lost, damaged.begin() + lost + 2 * TsPacket::SIZE);
        auto const records = RecordsOf(FragmentsOf(damaged, TELETEXT_PID));
        EXPECT_GE(records.size(), clean.size() - 2);
        for (auto const& [pts, bytes] : records) {
            // Records are matched by PTS, since a loss shifts their positions.
            auto const [first, last] = clean.equal_range(pts);
            ASSERT_TRUE(std::any_of(first, last, [&](auto const& entry) { return entry.second == bytes; }))
                << "lost at packet " << lost / TsPacket::SIZE << ", PTS " << pts;
        }
    }
}

TEST(TeletextRoad, NoRecordMixesTwoPesPacketsHoweverTheStreamIsDamaged)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<Bytes> payloads;
        for (size_t i = 0; i < 12; ++i) {
            Bytes& payload = payloads.emplace_back(1, 0x10);
            for (size_t units = 1 + random() % 12; units > 0; --units)
                Append(payload, Join({{0x03, 44, uint8_t(0xE0 | random() % 24), 0xE4}, RandomBytes(42, random())}));
        }
        PesRoad const road(payloads);
        auto const damage = road.Damage(seed);
        std::set<size_t> delivered;
        for (auto const& [pts, bytes] : RecordsOf(road.Fragments(damage))) {
            // The PTS tells which payload a record claims to be, so its bytes can be checked even
            // when earlier ones are missing.
            size_t const index = PesRoad::IndexOf(Pcr(pts, 0));
            ASSERT_LT(index, payloads.size()) << seed;
            ASSERT_EQ(bytes, payloads[index]) << seed << ": PES packet " << index;
            delivered.insert(index);
        }
        // Dropping everything would satisfy the checks above, so the payloads that the road
        // reports as whole must also have arrived.
        EXPECT_TRUE(std::ranges::includes(delivered, road.Whole(damage))) << seed;
    }
}

} // namespace
} // namespace Vyr::Test
