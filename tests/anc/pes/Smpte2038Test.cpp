/*
 * Builds SMPTE 2038 payloads with biTStream's ST 291 helpers, cuts, joins or damages them, and
 * checks the ancillary packets that Smpte2038Processor gives back. Fragments enter through its
 * subscriber, and the processor gathers packets of one PTS into a container. That goes out when
 * the PTS changes, when the group is full or when Drain is called, so the last group needs a Drain
 * before it can be counted.
 */
#include <vyr/anc/pes/Smpte2038Processor.h>

#include "../St291Witness.h"
#include "support/Collector.h"
#include "support/LogCapture.h"
#include "support/PesRoad.h"
#include "support/Slices.h"

#include <vyr/foundation/bits/FieldWriter.h>

#include <gmock/gmock.h>

#include <random>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

/// An ANC_data_packet in the colour-difference channel at offset 0x123, whose words biTStream works out.
Bytes Carried(uint16_t line, Bytes const& payload)
{
    std::vector<uint16_t> words(S291_HEADER_SIZE);
    s291_set_did(words.data(), 0x41);
    s291_set_sdid(words.data(), 0x07);
    s291_set_dc(words.data(), static_cast<uint8_t>(payload.size()));
    for (uint8_t const value : payload)
        words.push_back(value | s291_parity(value));
    // The checksum covers the header and data words, so it can be computed only once those are in
    // place.
    words.push_back(s291_compute_cs(words.data()));

    FieldWriter packet;
    // Six zero bits and the channel flag, which is 1 here.
    packet.Bits(1, 6 + 1);
    packet.Bits(line, 11);
    packet.Bits(0x123, 12);
    // The first three words are the ancillary data flag of the serial form, which SMPTE 2038
    // leaves out.
    for (uint16_t const word : std::span(words).subspan(3))
        packet.Bits(word, 10);
    // Fills up the last byte. An empty packet has 30 + 4 * 10 = 70 bits and gets 2, making nine
    // bytes; the outer modulo turns 8 into 0 for one that already ends on a byte, such as 80 bits.
    packet.Reserved((8 - (30 + 10 * (words.size() - 3)) % 8) % 8);
    return ToBytes(packet.View());
}

std::vector<unsigned> LinesOf(AdpContainer const& container)
{
    std::vector<unsigned> lines;
    for (auto const& packet : container.GetAncPackets())
        lines.push_back(packet.line);
    return lines;
}

class Smpte2038 : public testing::Test {
protected:
    Smpte2038() { m_Processor.Subscribe(m_Containers); }

    void Put(ByteView data, Pcr const& pts = Pcr()) { m_Processor.GetSubscriber()(Fragment(ToSlice(data), pts, 0)); }

    Collector<AdpContainer> m_Containers;
    Smpte2038Processor m_Processor;
};

TEST_F(Smpte2038, GivesEachPacketOnceWhereverTheStreamIsCut)
{
    std::vector<Bytes> const payloads = {{}, {0xFF}, {1, 2}, Bytes(255, 0xFF), {3, 4, 5}};
    // Stuffing stands in front, and zero to two bytes of it follow each packet. The payloads of FF
    // show that stuffing isn't looked for inside a packet.
    Bytes stream = {0xFF};
    for (uint16_t i = 0; i < payloads.size(); ++i)
        Append(stream, Join({Carried(1000 + i, payloads[i]), Bytes(i % 3, 0xFF)}));

    auto const check = [&] {
        m_Processor.Drain();
        ASSERT_EQ(m_Containers.Count(), 1);
        auto const packets = m_Containers.Take()[0].GetAncPackets();
        ASSERT_EQ(packets.size(), payloads.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            auto const& packet = packets[i];
            EXPECT_EQ(
                std::tuple(packet.pts, packet.cNotY, packet.line, packet.horizontalOffset, packet.did, packet.sdid),
                std::tuple(Pcr(7), true, 1000 + i, 0x123, 0x41, 0x07));
            auto const words = CheckedWords(packet);
            EXPECT_EQ(Bytes(words.begin(), words.end()), payloads[i]);
        }
    };
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        // At cut 0 the first fragment is empty but still sets the PTS for what follows.
        Put(ByteView(stream).first(cut), Pcr(7));
        Put(ByteView(stream).subspan(cut));
        check();
    }
    for (size_t i = 0; i < stream.size(); ++i)
        Put({&stream[i], 1}, i == 0 ? Pcr(7) : Pcr());
    check();
}

TEST_F(Smpte2038, GroupsByPtsAndDropsWhatIsCutShort)
{
    // No PTS has been seen yet, so packet 1 has no group and is dropped.
    Put(Carried(1, {}));
    Put(Carried(2, {}), Pcr(7));
    // Nine of twelve bytes: the next fragment has a PTS and so begins a new PES packet, which ends
    // the wait for the rest.
    Put(ToSlice(Carried(3, {1, 2})).Sub(0, 9), Pcr(7));
    Put(Carried(4, {}), Pcr(7));
    EXPECT_EQ(m_Containers.Count(), 0);
    Put(Carried(5, {}), Pcr(8));
    EXPECT_EQ(m_Containers.Count(), 1);
    m_Processor.Drain();
    // With nothing left, a Drain still sends a container, empty and without a PTS.
    m_Processor.Drain();

    ASSERT_EQ(m_Containers.Count(), 3);
    EXPECT_THAT(LinesOf(m_Containers[0]), ElementsAre(2, 4));
    EXPECT_THAT(LinesOf(m_Containers[1]), ElementsAre(5));
    EXPECT_THAT(LinesOf(m_Containers[2]), ElementsAre());
    EXPECT_EQ(m_Containers[0].GetPts(), Pcr(7));
    EXPECT_EQ(m_Containers[1].GetPts(), Pcr(8));
    EXPECT_EQ(m_Containers[2].GetPts(), Pcr());
}

TEST_F(Smpte2038, AStreamThatStopsSendingPtsLosesNothingAndIsNotHoarded)
{
    // More than the buffer holds, and no fragment but the last ends between two packets.
    constexpr size_t COUNT = 17'000;
    // One packet is 2620 bits, rounded up to 328 bytes; 17,000 of them make 5,576,000.
    Bytes const packet = Carried(9, Bytes(255));
    Bytes rotated = packet;
    std::ranges::rotate(rotated, rotated.begin() + 1);
    Put(ByteView(packet).first(1), Pcr(7));
    for (size_t i = 1; i < COUNT; ++i)
        Put(rotated);
    Put(ByteView(packet).subspan(1));
    m_Processor.Drain();

    constexpr size_t FULL = Smpte2038Processor::MAX_GROUP_SIZE;
    std::vector<size_t> sizes;
    for (auto const& container : m_Containers.Items())
        sizes.push_back(container.GetAncPackets().size());
    // No new PTS comes to close the group, so reaching MAX_GROUP_SIZE has to.
    EXPECT_THAT(sizes, ElementsAre(FULL, FULL, COUNT - 2 * FULL));
}

TEST_F(Smpte2038, ParsingKeepsThePacketsBeforeAFault)
{
    LogCapture const log;
    ByteSlice const two = ToSlice(Join({Carried(1, {}), Carried(2, {1, 2, 3})}));
    // The packets take 9 and 13 bytes. Each cut here loses the second, and one below nine the
    // first as well, without a log line.
    for (size_t size = 0; size < two.size(); ++size)
        EXPECT_EQ(Smpte2038Au(ToSlice(two.Sub(0, size)), Pcr()).Parse().size(), size < 9 ? 0 : 1);
    EXPECT_THAT(log.Lines(), ElementsAre());

    // Parse, unlike the processor's stream, takes no stuffing: the top six bits of FF are the 0x3F
    // it reports. PutAu then refuses `two` for being a plain AccessUnit, though its bytes would
    // parse.
    EXPECT_EQ(Smpte2038Au(ToSlice(Join({ToBytes(two), {0xFF}})), Pcr()).Parse().size(), 2);
    m_Processor.PutAu(AccessUnit(two, Pcr(7), Pcr()));
    EXPECT_THAT(log.Lines(), ElementsAre(testing::EndsWith(": This is not SMPTE2038 data.  Code 0x3F"),
                                         "Access unit not Smpte2038Au."));
}

TEST(Smpte2038Road, NoPacketMixesTwoPesPacketsHoweverTheStreamIsDamaged)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        // The line of an ancillary packet is its place in its PES packet.
        std::mt19937 random(seed);
        std::vector<Bytes> payloads;
        std::vector<std::vector<Bytes>> carried;
        for (size_t i = 0; i < 12; ++i) {
            Bytes& payload = payloads.emplace_back();
            auto& packets = carried.emplace_back();
            for (uint16_t line = 0, count = uint16_t(1 + random() % 8); line < count; ++line) {
                Append(payload, Carried(line, packets.emplace_back(RandomBytes(random() % 256, random()))));
                payload.resize(payload.size() + random() % 3, 0xFF);
            }
        }
        PesRoad const road(payloads);
        auto const damage = road.Damage(seed);
        Collector<AdpContainer> containers;
        Smpte2038Processor processor;
        processor.Subscribe(containers);
        std::ranges::for_each(road.Fragments(damage), processor.GetSubscriber());
        processor.Drain();

        std::map<size_t, size_t> delivered;
        for (auto const& container : containers.Take()) {
            for (auto const& packet : container.GetAncPackets()) {
                size_t const index = PesRoad::IndexOf(packet.pts);
                ASSERT_LT(index, payloads.size()) << seed;
                ASSERT_LT(packet.line, carried[index].size()) << seed << ": PES packet " << index;
                auto const words = CheckedWords(packet);
                ASSERT_EQ(Bytes(words.begin(), words.end()), carried[index][packet.line])
                    << seed << ": PES packet " << index << ", line " << packet.line;
                ++delivered[index];
            }
        }
        // In a PES packet left whole, the count catches loss and repetition alike; operator[]
        // gives 0 for one that never arrived.
        for (size_t const index : road.Whole(damage))
            EXPECT_EQ(delivered[index], carried[index].size()) << seed << ": PES packet " << index;
    }
}

} // namespace
} // namespace Vyr::Test
