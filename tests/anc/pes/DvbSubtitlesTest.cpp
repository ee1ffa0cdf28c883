/*
 * Feeds PES payloads, whole or in fragments, to a DvbSubtitlesProcessor and compares the records
 * it hands to its subscriber. A record holds the segments alone, without the two leading bytes and
 * the end marker, under the PTS that came with the start of the packet. A generated stream is
 * checked against ffmpeg's view of it, hand-made packets against fixed bytes, and damaged streams
 * against what went in.
 */
#include <vyr/anc/pes/DvbSubtitlesProcessor.h>

#include "support/Collector.h"
#include "support/Files.h"
#include "support/Generate.h"
#include "support/PesRoad.h"
#include "support/Slices.h"
#include "support/TsPlayback.h"
#include "support/Witness.h"

#include <gmock/gmock.h>

#include <random>

namespace Vyr::Test {
namespace {

class DvbSubtitles : public testing::Test {
protected:
    DvbSubtitles() { m_Processor.SubscribeSubtitle(m_Records); }

    void Put(ByteView data, Pcr const& pts = Pcr()) { m_Processor.GetSubscriber()(Fragment(ToSlice(data), pts, 0)); }

    // The first segment's data ends in FF, the value of the end marker, so a parser has to follow
    // the lengths rather than look for that byte. The 20 behind the real marker must be ignored.
    Bytes const m_Segments = FromHex("0F 10 0001 0002 AAFF  0F 80 0001 0000");
    Bytes const m_Payload = Join({{0x20, 0x00}, m_Segments, {0xFF, 0x20}});
    SubtitlePesData_t const m_Expected{SubtitlePesData_t::SUBTITLE_DVB, {ToSlice(m_Segments), Pcr(7), Pcr()}};
    Collector<SubtitlePesData_t> m_Records;
    DvbSubtitlesProcessor m_Processor;
};

TEST_F(DvbSubtitles, RecordsOfAGStreamerStreamEqualFfmpegsPackets)
{
    auto const path = Generate("gst-launch-1.0 -q --no-fault videotestsrc num-buffers=4 pattern=ball background-color=0"
                               " ! video/x-raw,format=AYUV,width=160,height=64,framerate=2/1 ! dvbsubenc"
                               " ! mux.sink_70 mpegtsmux name=mux ! filesink location=\"$OUT\"",
                               "ts");
    for (auto const& fragment : FragmentsOf(ReadFile(path), 70))
        m_Processor.GetSubscriber()(fragment);

    std::vector<int64_t> times, sizes;
    Bytes data;
    for (auto const& record : m_Records.Items()) {
        times.push_back(static_cast<int64_t>(record.accessUnit.GetPts().GetBase()));
        sizes.push_back(std::ssize(record.accessUnit.GetData()));
        Append(data, record.accessUnit.GetData());
    }
    // Without the fixed count, two empty lists would pass as equal.
    EXPECT_EQ(times.size(), 4);
    EXPECT_EQ(times, FfprobeNumbers(path, "packet=pts", "-f mpegts"));
    EXPECT_EQ(sizes, FfprobeNumbers(path, "packet=size", "-f mpegts"));
    EXPECT_EQ(data, ReadFile(Ffmpeg("-f mpegts -i '" + path + "' -map 0:s -c copy -f data", "bin")));
}

TEST_F(DvbSubtitles, APacketMayBeCutAnywhere)
{
    for (size_t cut = 0; cut < m_Payload.size(); ++cut) {
        // At cut 0 the PTS comes with an empty fragment and must be kept for the data. At the last
        // cut just the byte after the end marker follows, which may not give a second record.
        Put(ByteView(m_Payload).first(cut), Pcr(7));
        Put(ByteView(m_Payload).subspan(cut));
        EXPECT_THAT(m_Records.Take(), testing::ElementsAre(m_Expected)) << cut;
    }
}

TEST_F(DvbSubtitles, ABadPacketGivesNothingAndDoesNotHarmTheNext)
{
    // In turn: a wrong first byte, a wrong second byte, a segment starting with 0E, no segment at
    // all, a length of 4096 with one byte present, and a missing end marker. The last two are
    // still incomplete when the PTS of the next packet starts a new one.
    for (auto const* bad : {"10 00 0F 80 0001 0000 FF", "20 01 0F 80 0001 0000 FF", "20 00 0F 80 0001 0000 0E FF",
                            "20 00 FF", "20 00 0F 10 0001 1000 AA", "20 00 0F 80 0001 0000"}) {
        Put(FromHex(bad), Pcr(1));
        Put(m_Payload, Pcr(7));
        EXPECT_THAT(m_Records.Take(), testing::ElementsAre(m_Expected)) << bad;
    }
}

TEST_F(DvbSubtitles, AnEndlessPacketIsCutAtTheSizeOfTheBuffer)
{
    Bytes const segment = Join({FromHex("0F 13 0001 FFFF"), Bytes(0xFFFF, 0xFF)});
    Put(FromHex("20 00"), Pcr(7));
    // 90 segments of 65,541 bytes come to 5,898,690, more than the buffer takes.
    for (int i = 0; i < 90; ++i)
        Put(segment);
    Put(FromHex("FF"));
    ASSERT_EQ(m_Records.Count(), 1);
    EXPECT_EQ(m_Records[0].accessUnit.GetSize(), AncDefragmenter::BUFFER_SIZE);
}

TEST(DvbSubtitlesRoad, NoRecordMixesTwoPesPacketsHoweverTheStreamIsDamaged)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::vector<Bytes> payloads, segments;
        for (size_t i = 0; i < 12; ++i) {
            Bytes& segmentsOfPacket = segments.emplace_back();
            for (size_t count = 1 + random() % 4; count > 0; --count) {
                Bytes const data = RandomBytes(random() % 400, random());
                Append(segmentsOfPacket,
                       Join({{0x0F, 0x13, 0x00, 0x01, uint8_t(data.size() >> 8), uint8_t(data.size())}, data}));
            }
            payloads.push_back(Join({{0x20, 0x00}, segmentsOfPacket, {0xFF}}));
        }
        PesRoad const road(payloads);
        auto const damage = road.Damage(seed);
        Collector<SubtitlePesData_t> records;
        DvbSubtitlesProcessor processor;
        processor.SubscribeSubtitle(records);
        std::ranges::for_each(road.Fragments(damage), processor.GetSubscriber());

        std::set<size_t> delivered;
        for (auto const& record : records.Take()) {
            size_t const index = PesRoad::IndexOf(record.accessUnit.GetPts());
            ASSERT_LT(index, payloads.size()) << seed;
            ASSERT_EQ(ToBytes(record.accessUnit.GetData()), segments[index]) << seed << ": PES packet " << index;
            delivered.insert(index);
        }
        // Packets that the damage left whole must all arrive; others may arrive too, provided they
        // passed the comparison above. Both ranges have to be sorted for includes, which a set is
        // by nature.
        EXPECT_TRUE(std::ranges::includes(delivered, road.Whole(damage))) << seed;
    }
}

} // namespace
} // namespace Vyr::Test
