#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Slices.h"
#include "support/Witness.h"

#include <vyr/net/frame/EthFrameExtractor.h>
#include <vyr/net/frame/FrameImpairment.h>
#include <vyr/net/frame/NetProxy.h>
#include <vyr/net/frame/RealTimeScheduler.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>

#include <gmock/gmock.h>

#include <future>
#include <set>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

EthFrame FrameAt(uint64_t time, size_t size = 60)
{
    return {ToSlice(Bytes(size)), time};
}

TEST(EthFrameExtractor, FindsThePacketBehindATagAndStaysInsideShortFrames)
{
    Bytes const rtp = FromHex("80 21 0001 00000002 00000003 47");
    Bytes frame = UdpFrame(rtp, 5000);
    frame.insert(frame.begin() + 12, {0x81, 0x00, 0x00, 0x05});
    size_t const rtpOffset = frame.size() - rtp.size();
    frame.resize(64); // Ethernet padding

    Bytes found;
    EthFrameExtractor extractor;
    extractor.SubscribeRtpPacket([&](RtpPacket const& packet, uint64_t time) {
        found = ToBytes(packet.GetData());
        EXPECT_EQ(time, 7u);
    });
    for (size_t size = 0; size <= frame.size(); ++size) {
        extractor.ProcessEthFrame(EthFrame(ToSlice(ByteView(frame).first(size)), 0), 7);
        EXPECT_EQ(found.size(), std::min(rtp.size(), size - std::min(size, rtpOffset))) << size;
    }
    EXPECT_EQ(found, rtp);
}

/// '.' for each frame that passes and 'x' for each that does not.
std::string DropPattern(FrameDropper& dropper, size_t count)
{
    std::string pattern(count, 'x');
    FrameDropper::Listener const note = [&](EthFrame const& frame) { pattern[frame.GetTimestamp()] = '.'; };
    dropper.Subscribe(note);
    for (size_t index = 0; index < count; ++index)
        dropper.DropFrame(FrameAt(index));
    dropper.Unsubscribe(note);
    return pattern;
}

TEST(FrameDropper, DropsOneBurstInEachPeriod)
{
    FrameDropper dropper;
    dropper.DropOneFrame(true);
    EXPECT_EQ(DropPattern(dropper, 3), "x..");

    dropper.Configure({true, 2, 10});
    std::string const pattern = DropPattern(dropper, 5000);
    std::set<size_t> places;
    for (size_t begin = 0; begin + 11 <= pattern.size();) {
        size_t const place = pattern.find('x', begin) - begin;
        ASSERT_LE(place, 8u);
        std::string cycle(place == 8 ? 11 : 10, '.');
        ASSERT_EQ(pattern.substr(begin, cycle.size()), cycle.replace(place, 2, "xx"));
        places.insert(place);
        begin += cycle.size();
    }
    EXPECT_EQ(places.size(), 9u);

    for (auto const& [burst, expected] : {std::pair{0u, "........"}, {4u, "xxx.xxx."}}) {
        FrameDropper extreme;
        extreme.Configure({true, burst, 3});
        EXPECT_EQ(DropPattern(extreme, 8), expected);
    }
}

TEST(NetFrameModifier, OverwritesTheSourceOnceItHasOne)
{
    Collector<EthFrame> frames;
    NetFrameModifier modifier;
    modifier.Subscribe(frames);
    modifier.ModifyFrame(EthFrame(ToSlice(Bytes(14, 0xFF)), 0));
    modifier.ConfigureFrame({Qen::CMacAddress("02:00:00:00:00:01")});
    modifier.ModifyFrame(FrameAt(0, 14));
    modifier.ModifyFrame(FrameAt(0, 7));
    EXPECT_EQ(frames[0].GetSrcAddress(), 0xFFFF'FFFF'FFFFu);
    EXPECT_EQ(ToHex(frames[1].GetData()), "0000000000000200000000010000");
    EXPECT_EQ(ToBytes(frames[2].GetData()), Bytes(7));
}

TEST(NetTimeImpairer, FollowsItsPattern)
{
    FakeClock clock;
    auto const deviations = [&](NetTimeImpairer::Config_t const& config, size_t count = 4) {
        std::vector<int64_t> result;
        NetTimeImpairer impairer;
        impairer.Configure(config);
        impairer.Subscribe([&](EthFrame const& frame) { result.push_back(frame.GetTimestamp() - 1000); });
        for (; count > 0; --count, clock.AdvanceMicroseconds(250))
            impairer.ImpairFrame(FrameAt(1000));
        return result;
    };
    EXPECT_THAT(deviations({true, 1, 1000, 100, 0}), ElementsAre(0, 99, 0, -99));
    EXPECT_THAT(deviations({true, 2, 1000, 5, 100}), ElementsAre(95, 95, 105, 105));
    EXPECT_THAT(deviations({true, 2, 1000, 5, 0}), ElementsAre(-5, -5, 5, 5));
    for (NetTimeImpairer::Config_t const& idle : {NetTimeImpairer::Config_t{false, 2, 1000, 5, 9},
                                                  {true, 2, 1, 5, 9},
                                                  {true, 1, 0, 5, 9},
                                                  {true, 4, 1000, 5, 9}})
        EXPECT_THAT(deviations(idle), testing::Each(0));

    auto const random = deviations({true, 3, 0, 2, 1}, 500);
    EXPECT_THAT(std::set(random.begin(), random.end()), ElementsAre(-1, 0, 1, 2, 3));
    EXPECT_EQ(deviations({true, 3, 0, UINT32_MAX, 0}).size(), 4u);
}

TEST(NetProxy, CopiesFramesUpToTheJumboSize)
{
    LogCapture log;
    Collector<std::pair<Bytes, uint64_t>> delivered;
    NetProxy proxy(4);
    proxy.Subscribe([&](EthFrame const& frame) { delivered.Put({ToBytes(frame.GetData()), frame.GetTimestamp()}); });
    Bytes const jumbo = RandomBytes(9022);
    proxy.PutFrame(FrameAt(1, 9023));
    proxy.PutFrame(EthFrame(ToSlice(jumbo), UINT64_MAX));
    ASSERT_TRUE(delivered.WaitForCount(1));
    EXPECT_TRUE(delivered[0] == std::pair(jumbo, UINT64_MAX));
    EXPECT_THAT(log.Lines(), ElementsAre("NetProxy Overflow"));
}

TEST(RealTimeScheduler, WaitsWithinItsWindowsAndStartsAfreshOutside)
{
    struct Step {
        uint64_t delay; // before the call
        uint64_t itemTime;
        uint64_t due; // these two from the start
        uint64_t returnsAt;
        char const* line = nullptr;
    };
    Step const steps[] = {
        {0, 500, 0, 0, "Setting initial offset"},
        {0, 1500, 1000, 1000},
        {0, 5'001'500, 5'001'000, 5'001'000},
        {101'000, 5'002'500, 5'002'000, 5'102'000},
        {1, 5'002'500, 5'102'001, 5'102'001, "Reset time offset"},
        {0, 10'002'501, 5'102'001, 5'102'001, "Reset time offset"},
        {9, 500, 5'102'010, 5'102'010, "Setting initial offset"},
        {0, 600, 5'102'110, 5'102'110},
    };
    FakeClock clock(FakeClock::Mode_e::JumpOnWait);
    uint64_t const start = Qen::Time::GetTicks1M();
    RealTimeScheduler scheduler;
    for (Step const& step : steps) {
        SCOPED_TRACE(&step - steps);
        LogCapture log;
        clock.AdvanceMicroseconds(step.delay);
        EXPECT_EQ(scheduler.Schedule(step.itemTime) - start, step.due);
        EXPECT_EQ(Qen::Time::GetTicks1M() - start, step.returnsAt);
        EXPECT_EQ(log.Count(step.line ? step.line : ""), step.line ? 1u : 0u);
    }
}

TEST(RealTimeScheduler, StampsWhatItReleases)
{
    FakeClock clock;
    uint64_t const now = Qen::Time::GetTicks1M();
    Collector<uint64_t> stamps;

    TsRealTimeScheduler packets;
    packets.Subscribe(
        [&](TsPacket const& packet) { stamps.Put(dynamic_cast<ArrivalTsPacket const&>(packet).GetArrivalRaw()); });
    packets.SchedulePacket(TsPacket(ToSlice(Bytes(188))), 1);
    packets.TransmitPackets(false);
    packets.SchedulePacket(TsPacket(ToSlice(Bytes(188))), 1);

    NetRealTimeScheduler frames;
    frames.Subscribe([&](EthFrame const& frame) { stamps.Put(frame.GetTimestamp()); });
    frames.ScheduleFrame(FrameAt(1));
    frames.Pause(true);
    auto held = std::async(std::launch::async, [&] { frames.ScheduleFrame(FrameAt(1)); });
    EXPECT_TRUE(WaitFor([&] { return clock.IsAwaited(); }));
    frames.EnableSchedule(false);
    clock.Advance(100);
    held.get();
    frames.TransmitFrames(false);
    frames.ScheduleFrame(FrameAt(1));

    EXPECT_THAT(stamps.Items(), ElementsAre(27 * now, now + 100'000, 100'000));
}

} // namespace
} // namespace Vyr::Test
