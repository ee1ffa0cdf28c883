#include "Fixtures.h"
#include "support/FakeClock.h"

#include <vyr/atsc3/mmtp/MmtpContainer.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/es/hevc/HevcAu.h>

namespace Vyr::Test::Atsc3 {
namespace {

class MmtpServices : public testing::Test {
protected:
    static constexpr unsigned Video = 1;
    static constexpr unsigned Audio = 2;

    MmtpServices()
    {
        mmtp.SubscribeProgramMap(maps);
        mmtp.Subscribe(units.Listener());
        mmtp.SetPidIpMap({{"a", "0012"}, {"b", "13"}});
        maps.Take();
    }

    void Send(std::string const& key, Packets const& packets)
    {
        for (auto const& packet : packets)
            mmtp.HandleService(key, "name", Datagram(packet));
    }

    /// A unit that is known by its one byte.
    void Put(unsigned stream, unsigned char label, uint64_t milliseconds, unsigned program = 12)
    {
        Pcr const time(milliseconds * 90, 0);
        ByteSlice const data = ToSlice(Bytes{label});
        if (stream == Video)
            mmtp.ReceiveAccessUnit(program, stream, HevcAu(data, time, time, {}));
        else
            mmtp.ReceiveAccessUnit(program, stream, AudioAccessUnit({data, time, time}, {}, 0));
    }

    /// What the pacer has released when it waits again, or has released `total`.
    std::string ReleasedAfter(uint64_t milliseconds, size_t total = SIZE_MAX)
    {
        clock.Advance(milliseconds);
        EXPECT_TRUE(total == SIZE_MAX ? WaitFor([&] { return clock.IsAwaited(); }) : units.WaitForCount(total));
        return ToText(Join(units.Data()));
    }

    FakeClock clock;
    LogCapture log;
    Collector<ProgramMap> maps;
    Units units;
    MmtpContainer mmtp;
};

TEST_F(MmtpServices, ArePublishedWhenAllAreDescribedOrAfterFiftyRepeats)
{
    Bytes const table = MptPacket(0, MpTable({MpAsset("hvc1", 35), MpAsset("mp4a", 36), MpAsset("ac-4", 37)}));
    Send("a", Packets(50, table));
    Send("c", {table});
    EXPECT_EQ(maps.Count(), 0);
    EXPECT_THAT(log.Lines(), ElementsAre("unexpected destination IP exists here."));
    Send("a", {table, table});
    ASSERT_EQ(maps.Count(), 1);
    Program const program = maps[0].at(12);
    EXPECT_EQ(program.m_PmtReceived, 5);
    ASSERT_THAT(program.m_Streams, SizeIs(2));
    EXPECT_EQ(program.m_Streams[1].m_Pid, 37);
    EXPECT_EQ(program.m_Streams[1].m_Type, Program::StreamType_e::Ac4Audio);
    // A service described late is published with the others, once
    Send("b", {table, table});
    Send("a", {table});
    ASSERT_EQ(maps.Count(), 2);
    EXPECT_THAT(maps[1], ElementsAre(Key(12), Key(13)));

    mmtp.SetPidIpMap({{"a", "1"}, {"b", "2"}});
    Send("a", {table});
    Send("b", {table});
    EXPECT_THAT(maps.Items(), SizeIs(3));
    EXPECT_THAT(maps[2], ElementsAre(Key(1), Key(2)));
}

TEST_F(MmtpServices, EndATableAtAnAssetOfUnknownForm)
{
    for (size_t const field : {0, 22, 23}) { // identifier_type, location_count, location_type
        Bytes odd = MpAsset("hev1", 2);
        odd.at(field) = 2;
        EXPECT_THAT(mmtp.ParseMpTable(ToSlice(MpTable({MpAsset("hev1", 1), odd, MpAsset("hev1", 3)})), ""), SizeIs(1));
    }
}

TEST_F(MmtpServices, TakeTheirTimeFromTheTableAndIgnorePacketsThatAreCutShort)
{
    Packets packets = {MptPacket(35, MpTable({MpAsset("mp4a", 35, uint64_t{3'754'078'279} << 32 | 0x8000'0000)}))};
    Extend(packets, MpuPackets(35, MakeSegment(AacInit(), {{1}}, 0)));
    for (auto const& packet : packets)
        for (size_t size = 0; size <= packet.size(); ++size)
            Send("a", {Bytes(packet.begin(), packet.begin() + size)});
    ASSERT_THAT(units.Data(), ElementsAre(Bytes{1}));
    EXPECT_EQ(units[0].dts, Pcr(uint64_t{3'754'078'279} * 90000 + 45000, 0));
}

TEST_F(MmtpServices, TakeEachMpusTimeFromTheTableEntryOfItsSequenceNumber)
{
    constexpr uint64_t SECONDS = uint64_t{3'754'078'279};
    auto const table = [](std::vector<std::pair<uint32_t, uint64_t>> const& times) {
        return MptPacket(35, MpTable({MpAsset("mp4a", 35, times)}));
    };
    // One descriptor for two MPUs, and a table that announces the third before the first has come
    Packets packets = {table({{1, SECONDS << 32}, {2, (SECONDS + 10) << 32}}), table({{3, (SECONDS + 20) << 32}})};
    for (uint32_t sequenceNumber = 1; sequenceNumber <= 4; ++sequenceNumber)
        Extend(packets, MpuPackets(35, MakeSegment(AacInit(), {{1}}, 0), false, sequenceNumber));
    Send("a", packets);

    ASSERT_EQ(units.Count(), 4);
    for (size_t mpu = 0; mpu < 3; ++mpu)
        EXPECT_EQ(units[mpu].dts, Pcr((SECONDS + 10 * mpu) * 90'000, 0)) << mpu;
    EXPECT_EQ(units[3].dts, Pcr((SECONDS + 20) * 90'000 + 3000, 0)) << "an MPU that no table timed follows the last";
}

TEST_F(MmtpServices, BeginAnMpuWhoseNumberWasSeenBeforeWhenItCarriesOtherData)
{
    constexpr uint64_t SECONDS = uint64_t{3'754'078'279};
    auto const mpu = [](uint32_t sequenceNumber, unsigned char label, bool isOutOfOrder = false,
                        bool isTableLate = false) {
        Packets packets = {MptPacket(35, MpTable({MpAsset("mp4a", 35, {{sequenceNumber, (SECONDS + label) << 32}})}))};
        Extend(packets, MpuPackets(35, MakeSegment(AacInit(), {{label}}, 0), isOutOfOrder, sequenceNumber));
        if (isTableLate) // after the MPU: until it comes, the table before gives the number the old time
            std::rotate(packets.begin(), packets.begin() + 1, packets.end());
        return packets;
    };
    // After MPU 7 the numbering goes on from 7, 6 and 5, sent in order or with the movie fragment last; copies of the
    // MPUs before, but for their tables, come amid the new ones, and change nothing
    for (uint32_t const step : {1, 2, 3}) { // back from the 8 that would follow
        for (int const order : {0, 1, 2}) { // in order, movie fragments last, the first one's table late
            bool const isOutOfOrder = order == 1;
            SCOPED_TRACE(testing::Message() << step << ' ' << order);
            mmtp.SetPidIpMap({{"a", std::to_string(step * 10 + order)}});
            std::string const key = "a";
            Packets packets;
            std::vector<Packets> sent;
            for (uint32_t number = 5; number <= 7; ++number)
                sent.push_back(mpu(number, static_cast<unsigned char>(number)));
            for (uint32_t number = 8 - step; number <= 9 - step; ++number)
                sent.push_back(mpu(number, static_cast<unsigned char>(number + step + 10), isOutOfOrder,
                                   order == 2 && number == 8 - step));
            for (size_t i = 0; i < sent.size(); ++i) {
                for (size_t j = 0; j < sent[i].size(); ++j) {
                    packets.push_back(sent[i][j]);
                    if (i >= 3 && j == 2) { // after the new MPU's first pieces, without their tables
                        Packets const& old = sent[std::min<size_t>(i - 3 + step, 2)];
                        packets.insert(packets.end(), old.begin() + 1, old.end());
                    }
                }
            }
            Send(key, packets);
            clock.Advance(3000); // for those that are paced
            EXPECT_TRUE(units.WaitForCount(5));
            auto const received = units.Take();
            std::vector<unsigned> labels;
            for (Unit const& unit : received) {
                labels.push_back(unit.data.at(0));
                EXPECT_EQ(unit.pts, Pcr((SECONDS + unit.data[0]) * 90'000, 0)) << labels.size();
            }
            EXPECT_THAT(labels, ElementsAre(5, 6, 7, 18, 19));
        }
    }
}

TEST_F(MmtpServices, TellTheMpusLostByEachStreamApart)
{
    for (unsigned const packetId : {35, 36}) {
        Packets const mpu = MpuPackets(packetId, MakeSegment(AacInit(), {{1}}, 0), false, 7);
        Send("a", {mpu.back(), mpu.back()});
        Send("b", {mpu.back()});
    }
    EXPECT_THAT(log.Lines(), ElementsAre("Program 0012 packet id 35: Drop MPU 7, whose metadata was lost.",
                                         "Program 13 packet id 35: Drop MPU 7, whose metadata was lost.",
                                         "Program 0012 packet id 36: Drop MPU 7, whose metadata was lost.",
                                         "Program 13 packet id 36: Drop MPU 7, whose metadata was lost."));
}

TEST_F(MmtpServices, RoundTheTimeOfTheTableOnceToTheNearestTick)
{
    constexpr uint64_t SECOND = uint64_t{3'754'078'279} << 32;
    constexpr uint64_t TICK = (uint64_t{1} << 32) / 90'000; // a little short of one
    struct {
        uint64_t ntpTime;
        uint64_t ticks;
    } const cases[] = {{SECOND, 0}, {SECOND + TICK * 4 / 10, 0}, {SECOND + TICK * 9 / 10, 1}, {SECOND + TICK * 3, 3}};
    for (uint32_t mpu = 1; auto const& [ntpTime, ticks] : cases) {
        Packets packets = {MptPacket(35, MpTable({MpAsset("mp4a", 35, {{mpu, ntpTime}})}))};
        Extend(packets, MpuPackets(35, MakeSegment(AacInit(), {{1}}, 0), false, mpu++));
        Send("a", packets);
        ASSERT_EQ(units.Count(), 1);
        EXPECT_EQ(units.Take()[0].dts, Pcr(uint64_t{3'754'078'279} * 90'000 + ticks, 0)) << ticks;
    }
}

TEST_F(MmtpServices, ArePacedByTheirDecodingTimesEvenAfterAMonth)
{
    clock.Advance(uint64_t{31} * 86'400'000 + 77);
    Put(Video, '0', 0);
    mmtp.ReceiveOoodMode(12, Video, true);
    mmtp.ReceiveOoodMode(12, Audio, true);
    Put(Video, 'A', 5000);
    Put(Video, 'B', 5040);
    Put(Audio, 'x', 5000);
    Put(Audio, 'a', 5020);

    EXPECT_EQ(ReleasedAfter(998), "0");
    EXPECT_EQ(ReleasedAfter(2), "0Ax");
    EXPECT_EQ(ReleasedAfter(20), "0Axa");
    EXPECT_EQ(ReleasedAfter(20, 5), "0AxaB");
    EXPECT_EQ(units[4].pts.GetBase(), 5040 * 90);
    EXPECT_FALSE(units[4].dts.IsValid());
}

TEST_F(MmtpServices, PaceSoundThatComesBeforeThePictures)
{
    mmtp.ReceiveOoodMode(12, Video, true);
    mmtp.ReceiveOoodMode(12, Audio, true);
    Put(Audio, 'x', 4980);
    Put(Audio, 'y', 5000);
    Put(Video, 'A', 5000);
    Put(Audio, 'z', 6100); // a step of its own line: it begins afresh

    EXPECT_EQ(ReleasedAfter(1000), "x");
    EXPECT_EQ(ReleasedAfter(20, 4), "xyAz");
    EXPECT_EQ(log.Count("DTS error detect. Reset timing table."), 1);
}

TEST_F(MmtpServices, KeepEachStreamInOrderWhenTheClockIsReset)
{
    mmtp.ReceiveOoodMode(12, Video, true);
    mmtp.ReceiveOoodMode(12, Audio, true);
    Put(Video, 'A', 0);
    Put(Audio, 'x', 0);
    Put(Audio, 'a', 800);
    Put(Video, 'B', 900);
    Put(Video, 'C', 1800); // too early: the program's clock starts again
    Put(Audio, 'b', 820);
    Put(Video, 'X', 9000); // a jump
    Put(Video, 'D', 9040);

    EXPECT_EQ(ReleasedAfter(2000, 8), "AxabBCXD");
    EXPECT_EQ(log.Count("Reset the start time based on next new video packet."), 1);
    EXPECT_EQ(log.Count("DTS error detect. Reset timing table."), 1);
}

TEST_F(MmtpServices, ResetTheClockOfOneProgramOnly)
{
    mmtp.ReceiveOoodMode(12, Video, true);
    mmtp.ReceiveOoodMode(13, Video, true);
    Put(Video, 'P', 0, 13);
    Put(Video, 'A', 0);
    Put(Video, 'B', 900);
    Put(Video, 'C', 1800); // too early: program 12 starts again
    Put(Video, 'Q', 40, 13);

    EXPECT_EQ(ReleasedAfter(1000), "PA");
    EXPECT_EQ(ReleasedAfter(40), "PAQ");
    EXPECT_EQ(ReleasedAfter(860, 5), "PAQBC");
}

/// A sender may deliver each MPU in or out of order: what was queued while the last stream was paced still comes out,
/// also when a list removes another service, and the stream's later units come behind it.
TEST_F(MmtpServices, ReleaseWhatIsQueuedWhenPacingEnds)
{
    mmtp.ResetOoodMode();
    mmtp.ReceiveOoodMode(12, Video, true);
    Put(Video, 'X', 0);
    mmtp.ReceiveOoodMode(12, Video, false);
    Put(Video, 'A', 40);
    mmtp.SetPidIpMap({{"a", "0012"}}); // another service goes
    EXPECT_EQ(ReleasedAfter(999), "");
    EXPECT_EQ(ReleasedAfter(1, 2), "XA");
    Put(Video, 'B', 80); // nothing is queued: at once
    EXPECT_EQ(ToText(Join(units.Data())), "XAB");
    mmtp.ReceiveOoodMode(12, Video, true);
    Put(Video, 'C', 120);
    EXPECT_EQ(ReleasedAfter(120, 4), "XABC"); // on the line that X began
}

/// A subscriber that stalls the pacer costs the units beyond the bound, with a line, and those before it come out.
TEST_F(MmtpServices, DropWithALineWhatGoesBeyondTheBoundOfThePacedUnits)
{
    constexpr size_t UNIT_SIZE = 1 << 20;
    constexpr size_t FITTING = MmtpContainer::MAX_PACED_BYTES / (UNIT_SIZE + 256);
    mmtp.ReceiveOoodMode(12, Video, true);
    for (size_t i = 0; i < FITTING + 3; ++i) {
        Pcr const time(i * 3600, 0);
        mmtp.ReceiveAccessUnit(12, Video, HevcAu(ToSlice(Bytes(UNIT_SIZE, static_cast<uint8_t>(i))), time, time, {}));
    }
    EXPECT_EQ(log.Count("Paced units hold"), 1);
    clock.Advance(1000 + 40 * (FITTING + 3));
    EXPECT_TRUE(units.WaitForCount(FITTING));
    EXPECT_EQ(units[FITTING - 1].data[0], static_cast<uint8_t>(FITTING - 1));
}

} // namespace
} // namespace Vyr::Test::Atsc3
