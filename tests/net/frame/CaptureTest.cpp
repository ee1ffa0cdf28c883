#include "support/Collector.h"
#include "support/Files.h"
#include "support/LogCapture.h"
#include "support/Network.h"
#include "support/Paths.h"
#include "support/Process.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <qen/Datagram.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/net/frame/NetInputFileReader.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

class CaptureFile : public testing::Test {
protected:
    CaptureFile()
    {
        reader.Subscribe([this](EthFrame const&) { events.Put(std::to_string(reader.GetPosition() / 1000)); });
        reader.SubscribeEof([this] { events.Put("end"); });
    }

    /// Frames at these times, in milliseconds from the first.
    void Open(std::vector<uint64_t> times)
    {
        for (uint64_t& time : times)
            time = 1'700'000'000'000'000 + time * 1000;
        WritePcap(path, std::vector(times.size(), UdpFrame(Bytes(18), 5000)), times);
        reader.ConfigureFile(path, 0);
    }

    std::vector<std::string> PlayUntil(size_t eventCount)
    {
        reader.Start();
        EXPECT_TRUE(events.WaitForCount(eventCount));
        reader.Stop();
        return events.Take();
    }

    TempDir dir;
    std::string const path = dir.Path("capture.pcap");
    Collector<std::string> events;
    NetInputFileReader reader;
};

TEST_F(CaptureFile, AgreesWithTsharkOnABroadcastInBothFormats)
{
    VYR_REQUIRE_CAPTURE("atsc3-mmtp.pcap");
    auto const expected = TsharkFields(CapturePath("atsc3-mmtp.pcap"), {"frame.time_epoch", "frame.cap_len", "ip.id"});
    Collector<std::vector<std::string>> rows;
    reader.Subscribe([&](EthFrame const& frame) {
        char time[32];
        std::snprintf(time, sizeof time, "%lu.%06lu000", frame.GetTimestamp() / 1'000'000,
                      frame.GetTimestamp() % 1'000'000);
        rows.Put({time, std::to_string(frame.GetData().size()), "0x" + ToHex(frame.GetPayload().Sub(4, 2))});
    });

    CommandOutput("editcap -F pcapng " + CapturePath("atsc3-mmtp.pcap") + " " + path);
    for (std::string const& file : {CapturePath("atsc3-mmtp.pcap"), path}) {
        reader.ConfigureFile(file, 0);
        EXPECT_EQ(PlayUntil(expected.size() + 1).back(), "end");
        EXPECT_TRUE(rows.Take() == expected);
        ASSERT_TRUE(WaitFor([&] { return reader.GetParseProgress() == 100; }));
        EXPECT_NEAR(reader.GetDuration() / 1e6, std::stod(expected.back()[0]) - std::stod(expected.front()[0]), 1e-3);
    }
}

TEST_F(CaptureFile, PlaysBetweenItsBoundsAndSeeks)
{
    Open({0, 10, 20, 5, 30, 40});
    reader.SetStartTime(15'000);
    reader.SetEndTime(30'000);
    EXPECT_THAT(PlayUntil(4), ElementsAre("20", "20", "30", "end")); // a frame out of order rewinds nothing
    EXPECT_EQ(reader.GetPosition(), 0u);

    reader.SetEndTime(0);
    reader.SeekBegin(25'000);
    uint64_t bytes = 0;
    reader.SubscribeEof([&] { bytes = reader.GetCounters().bytes; });
    EXPECT_THAT(PlayUntil(3), ElementsAre("30", "40", "end"));
    EXPECT_EQ(bytes, 2 * 60u);
    EXPECT_EQ(reader.GetCounters().frames, 0u);
}

TEST_F(CaptureFile, LoopsUntilASubscriberStopsIt)
{
    Open({0, 10});
    reader.SetPlaybackLoop(true);
    reader.SubscribeEof([this] {
        if (events.Count() == 6)
            reader.Stop();
    });
    EXPECT_THAT(PlayUntil(6), ElementsAre("0", "10", "end", "0", "10", "end"));
}

TEST_F(CaptureFile, DoesNotSpinOnAFileWithoutFrames)
{
    Open({});
    reader.SetPlaybackLoop(true);
    reader.Start();
    ASSERT_TRUE(events.WaitForCount(2));
    EXPECT_FALSE(WaitFor([&] { return events.Count() > 2; }, std::chrono::milliseconds(50)));
}

TEST_F(CaptureFile, PassesOverWhatItCannotRead)
{
    LogCapture log;
    WritePcap(path, {Bytes(60), Bytes(9023), Bytes(9022), Bytes(60)});
    Bytes file = ReadFile(path);
    file.pop_back();
    reader.ConfigureFile(dir.Write("cut.pcap", file), 0);
    EXPECT_THAT(PlayUntil(3), ElementsAre("0", "2", "end"));

    for (std::string const& bad : {dir.Path("missing"), dir.Write("noise", RandomBytes(100)), dir.Path()})
        reader.ConfigureFile(bad, 0);
    EXPECT_EQ(log.Count("NetInputFileReader: Failed to open file"), 3u);
    EXPECT_THAT(PlayUntil(1), ElementsAre("end"));
}

TEST_F(CaptureFile, StopsWhileEveryBufferIsKept)
{
    Collector<EthFrame> kept;
    Open({0});
    reader.SetPlaybackLoop(true);
    reader.Subscribe(kept);
    PlayUntil(1000 + 999); // frames, and the ends between them
    EXPECT_EQ(kept.Count(), 1000u);
}

TEST(LiveCapture, DeliversOneFlowAndSurvivesRestartsUnderTraffic)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    AddVethPair("near", "10.0.0.1/24", "far", "10.0.1.1/24");
    Qen::CIpAddress const group("224.0.23.60");
    Qen::CDatagramTransmit wanted(group, 4937, "far");

    Collector<EthFrame> frames;
    auto capture = CreatePluginProduct<NetInputIf>("pcap");
    ASSERT_TRUE(capture);
    capture->Subscribe(frames);
    capture->Configure("near", group, 4937);
    capture->Start();
    EXPECT_THAT(CommandOutput("ip maddr show dev near"), testing::HasSubstr("224.0.23.60"));

    Qen::CDatagramTransmit(group, 4938, "far").Write(FromText("other port"));
    Qen::CDatagramTransmit(Qen::CIpAddress("224.0.23.61"), 4937, "far").Write(FromText("other group"));
    wanted.Write(FromText("wanted"));
    ASSERT_TRUE(frames.WaitForCount(1));
    EXPECT_EQ(ToText(frames[0].GetData().Sub(42)), "wanted");
    EXPECT_NEAR(frames[0].GetTimestamp() / 1e6, Qen::Time::GetWallClock() / 1e6, 60);

    Qen::CThread traffic([&] { return wanted.Write(Bytes(100)) && Qen::CThread::Sleep(1); }, "traffic");
    traffic.Run();
    for (int round = 0; round < 5; ++round) {
        capture->Stop();
        frames.Take();
        capture->Start();
        ASSERT_TRUE(frames.WaitForCount(1));
    }
    capture.reset();
}

TEST(LiveCapture, WaitsForItsInterface)
{
    VYR_RUN_IN_NETWORK_NAMESPACE();
    LogCapture log;
    Collector<EthFrame> frames;
    Qen::CIpAddress const group("239.1.1.1");
    auto const capture = CreatePluginProduct<NetInputIf>("pcap");
    capture->Subscribe(frames);
    capture->Configure("near", group, 5000);
    capture->Start();
    EXPECT_EQ(log.Count("Cannot capture on near"), 1u);

    AddVethPair("near", "10.0.0.1/24", "far", "10.0.1.1/24");
    Qen::CDatagramTransmit sender(group, 5000, "far");
    EXPECT_TRUE(WaitFor([&] { return sender.Write(Bytes(10)) && frames.Count() > 0; }));
}

} // namespace
} // namespace Vyr::Test
