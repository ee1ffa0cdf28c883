/*
 * Feeds numbered packets, whose PCRs imply a chosen bitrate, to the smoother and compares the
 * numbers and send times that come out. The clock is fake: once the sender waits on it, a test has
 * to advance it, so counts and times can be stated exactly. A number also tells where a queue
 * began, since nothing before the second PCR is sent. The later tests drive the timestamp
 * calculators directly and compare the times handed to their listener.
 */
#include "support/Collector.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/Slices.h"
#include "tests/tsio/Packets.h"

#include <vyr/tsio/input/TsExtractor.h>
#include <vyr/tsio/timing/TsTimestampCalculator.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <gmock/gmock.h>

namespace Vyr::Test {
namespace {

using testing::ElementsAre;

ArrivalTsPacket Numbered(uint32_t number)
{
    return {ToSlice(NumberedStream(1, number)), 1};
}

ArrivalTsPacket WithPcr(uint32_t number, uint64_t ticks, unsigned pid = 256)
{
    ArrivalTsPacket packet = Numbered(number);
    // Bytes 3 to 5: adaptation field and payload with counter 0, a field of 7 bytes, and the PCR
    // flag. The field ends at byte 11, so the number at byte 184 survives.
    StoreBe24(packet.GetTsPacketPointer() + 3, 0x300710);
    packet.SetPid(pid);
    WritePcr(packet, Pcr(ticks));
    return packet;
}

class Smoothing : public testing::Test {
protected:
    Smoothing()
    {
        smoother.Subscribe(sink);
        smoother.Start();
    }

    /// Every tenth packet has a PCR, so the first that is queued is number 10.
    void FeedUpTo(uint32_t end, uint64_t bitrate, unsigned pcrPid = 256)
    {
        for (; next < end; ++next) {
            // Both counters carry over between calls, so a call with another bitrate goes on from
            // the last PCR without a jump. At 15'040'000 a packet adds 2700 ticks, or 0.1 ms.
            ticks += PacketsToTicks(1, bitrate);
            smoother.PutPacket(next % 10 == 0 ? WithPcr(next, ticks, pcrPid) : Numbered(next));
        }
    }

    bool StaysAt(size_t count)
    {
        // Reaching the count is not enough: with the clock at rest, nothing more may come for 30
        // ms, which catches a sender that does not wait.
        return sink.WaitForCount(count) &&
               !WaitFor([&] { return sink.Count() > count; }, std::chrono::milliseconds(30));
    }

    /// Lets the sender go on until it has sent so many.
    void RunClockUntil(size_t count)
    {
        ASSERT_TRUE(WaitFor([&] {
            // Advanced only while the sender waits on the clock, and in steps of 2 ms, so that
            // time does not run ahead of it.
            if (clock.IsAwaited() && sink.Count() < count)
                clock.Advance(2);
            return sink.Count() >= count;
        }));
    }

    FakeClock clock;
    LogCapture log;
    uint32_t next = 0;
    uint64_t ticks = 0;
    PacketSink sink;
    Collector<TsPacket> kept;
    // Declared last and so destroyed first: the clock and the subscribed collectors must outlive
    // the running sender.
    TsSmoother smoother;
};

TEST_F(Smoothing, HoldsTheDelayAndThenSendsAtTheStreamsRate)
{
    smoother.Subscribe(kept);
    smoother.SetDelay(40);
    // Packets 10 to 408 make 399, one short of the 400 that 40 ms hold at ten packets a
    // millisecond. The next one starts the sending.
    FeedUpTo(10 + 399, 15'040'000);
    EXPECT_TRUE(StaysAt(0));
    FeedUpTo(10 + 400, 15'040'000);
    for (size_t burst = 1; burst <= 5; ++burst) {
        ASSERT_TRUE(StaysAt(20 * burst));
        clock.Advance(2);
    }
    smoother.Stop();

    // The last advance may or may not have let out a sixth burst before the stop.
    EXPECT_LE(sink.Count(), 120u);
    Bytes const stream = sink.Take();
    EXPECT_EQ(LoadBe32(&stream[184]), 10u);
    EXPECT_EQ(ToBytes(kept[1].GetData()), NumberedStream(1, 11));
}

TEST_F(Smoothing, StampsASlowStreamWithTheTimesOfSending)
{
    Collector<uint64_t> times;
    smoother.Subscribe([&](TsPacket const& packet) { times.Put(packet.AsArrival()->GetArrivalTimestamp()); });
    smoother.SetDelay(100);
    uint64_t const start = Qen::Time::GetTicks1M();
    // At 752'000 bit/s a packet takes 2 ms, so packets 10 to 59 are just the 100 ms of delay. The
    // clock stands still meanwhile, so the first leaves at the start time.
    FeedUpTo(10 + 50, 752'000);
    RunClockUntil(5);
    smoother.Stop();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(times[i] - start, 2000 * i);
}

TEST_F(Smoothing, SpeedsUpWhenTheQueueIsTooFull)
{
    smoother.SetBufferType(TsSmoother::BUFFER_TYPE_PACKETS);
    smoother.SetDelay(100);
    uint64_t const start = Qen::Time::GetTicks1M();
    FeedUpTo(1010, 1'504'000);
    RunClockUntil(800);
    EXPECT_LT(Qen::Time::GetTicks1M() - start, 100'000u); // 800 ms at the stream's own rate
}

TEST_F(Smoothing, KeepsItsQueueForANewTargetAndDropsItForANewPcrPid)
{
    smoother.SetDelay(20); // 200 packets
    FeedUpTo(300, 15'040'000);
    FeedUpTo(600, 7'520'000); // measured at 300, 320, 340, 360 and 380, and then 100 packets
    smoother.SetDelay(40);    // 200 again
    FeedUpTo(700, 7'520'000);
    smoother.SetBufferType(TsSmoother::BUFFER_TYPE_PACKETS);
    FeedUpTo(800, 7'520'000); // 40 packets
    // 10 to 799 are 790 packets; a queue dropped at one of the changes would leave a hole in the
    // numbers.
    RunClockUntil(790);
    EXPECT_EQ(sink.TakeNumbers(), Range(10, 799));

    clock.Advance(101);
    FeedUpTo(1000, 7'520'000, 300); // reset at 800; measured from 810 to 820
    ASSERT_TRUE(sink.WaitForCount(1));
    EXPECT_EQ(sink.TakeNumbers()[0], 820u);
}

TEST_F(Smoothing, KeepsItsQueueWhenALongerDelayEnlargesIt)
{
    smoother.SetBufferType(TsSmoother::BUFFER_TYPE_PACKETS);
    smoother.SetDelay(100);
    FeedUpTo(300, 15'040'000);
    ASSERT_TRUE(sink.WaitForCount(1)); // or it would buffer up to the new target
    smoother.SetDelay(50'000);         // a queue of 100000 packets
    FeedUpTo(400, 15'040'000);
    RunClockUntil(390);
    EXPECT_EQ(sink.TakeNumbers(), Range(10, 399));
}

TEST_F(Smoothing, DropsWhatOverflowsAndStartsAnewWhenAlwaysInDanger)
{
    constexpr size_t CAPACITY = 131072;
    std::atomic<bool> stalled = true;
    smoother.Subscribe([&](TsPacket const&) { stalled.wait(true); });
    FeedUpTo(10 + 100, 15'040'000);
    EXPECT_TRUE(sink.WaitForCount(1));

    ArrivalTsPacket const filler = Numbered(0);
    // Of the 100 packets queued, one is held by the stalled sender, so 99 count towards the
    // capacity. The fillers have no PCR and leave the measured bitrate alone.
    for (size_t fill = 99; fill < CAPACITY; ++fill)
        smoother.PutPacket(filler);
    EXPECT_THAT(log.Lines(), testing::IsEmpty());
    for (int dropped = 0; dropped < 3; ++dropped)
        smoother.PutPacket(filler); // and returns at once
    EXPECT_THAT(log.Lines(), ElementsAre("Warning: Delay buffer is overflow. Curret Delay: 100."));
    clock.Advance(500);

    // Ten packets a millisecond, unsteered; 5400 of them in the danger range are put up with.
    stalled = false;
    // The store has to come first: a woken waiter looks at the value again and sleeps on if it is
    // still true.
    stalled.notify_all();
    // 500 ms give 5000 packets on top of the first burst of 20.
    EXPECT_TRUE(StaysAt(5020));
    EXPECT_FALSE(log.Contains("always in danger range"));
    clock.Advance(40);
    EXPECT_TRUE(StaysAt(5420));
    EXPECT_TRUE(log.Contains("always in danger range"));

    sink.Take();
    FeedUpTo(130 + 100, 15'040'000); // reset at 110; measured from 120 to 130
    EXPECT_TRUE(StaysAt(20));
    smoother.Stop();
    EXPECT_EQ(sink.TakeNumbers(), Range(130, 149));
}

TEST_F(Smoothing, ANewBitrateDoesNotUndoStop)
{
    smoother.Stop();
    FeedUpTo(200, 15'040'000);
    EXPECT_TRUE(StaysAt(0));
}

TEST_F(Smoothing, FalsePcrsDoNotSizeTheQueue)
{
    smoother.SetDelay(1000);
    smoother.PutPacket(WithPcr(0, 100));
    for (ArrivalTsPacket const packet = Numbered(1); next < 10000; ++next)
        smoother.PutPacket(packet);
    // 10'001 packets within one tick, taken at their word, would ask for some 270 thousand million
    // packets to hold 1000 ms.
    EXPECT_NO_THROW(smoother.PutPacket(WithPcr(2, 101)));
}

TEST_F(Smoothing, TheExtractorTurnsItOnAndOff)
{
    Bytes stream;
    for (uint32_t i = 0; i < 4; ++i)
        Append(stream, WithPcr(i, i * 2700).GetData());
    TsExtractor extractor;
    extractor.Subscribe(sink);
    extractor.UseInputSmoothing(true);
    extractor.SetBufferType(TsSmoother::BUFFER_TYPE_PACKETS);
    extractor.SetDelay(3);
    extractor.PutBuffer(ToSlice(stream), 1);
    ASSERT_TRUE(sink.WaitForCount(3));
    extractor.UseInputSmoothing(false);
    // Packet 4 is checked without waiting, so it must reach the sink within this call.
    extractor.PutBuffer(ToSlice(NumberedStream(1, 4)), 1);
    EXPECT_EQ(sink.TakeNumbers(), Range(1, 4));
}

class Timestamps : public testing::Test {
protected:
    void Add(TsTimestampCalculatorBase& calculator, int count)
    {
        while (count-- > 0)
            calculator.AddPacket(Numbered(0));
    }

    LogCapture log;
    Collector<uint64_t> times;
    TsTimestampCalculatorBase::Listener const listener = [this](TsPacket const&, uint64_t time) { times.Put(time); };
};

TEST_F(Timestamps, FollowAConstantBitrateThroughAChange)
{
    TsTimestampCalculator calculator;
    calculator.Subscribe(listener);
    Add(calculator, 1);
    calculator.SetBitrate(3'008'000);
    Add(calculator, 3);
    calculator.SetBitrate(1'504'000);
    // A packet is placed by the bitrate in force when it is added: 1000 + 1000 gives 2000, not
    // 1500.
    Add(calculator, 2);
    calculator.Reset();
    Add(calculator, 2);
    EXPECT_THAT(times.Items(), ElementsAre(0, 500, 1000, 2000, 3000, 0, 1000));
    EXPECT_THAT(log.Lines(), ElementsAre("TsTimestampCalculator:: bitrate not set"));
}

TEST_F(Timestamps, RunAheadOfAPcrByNoMoreThanTheLastGap)
{
    HlsTsTimestampCalculator calculator;
    calculator.Subscribe(listener);
    calculator.SetBitrate(100'266); // a packet in 15 ms
    Add(calculator, 1);
    for (uint64_t const time : {1'000'000, 1'020'000, 500'000}) {
        calculator.AddPacket(WithPcr(0, time * 27));
        Add(calculator, 3);
    }
    // After 1'020'000 the last gap is 20 ms: 15 ms ahead passes, 30 ms would not, so the times
    // creep on by 1 us and still increase. After the first PCR and after the jump back there is no
    // forward gap to go by; there 30 ms ahead passes and 45 ms does not.
    EXPECT_THAT(times.Items(), ElementsAre(1'000'000, 1'015'000, 1'030'000, 1'030'001, 1'020'000, 1'035'000, 1'035'001,
                                           1'035'002, 500'000, 515'000, 530'000, 530'001));
    EXPECT_THAT(log.Lines(), ElementsAre("HlsTsTimestampCalculator:: bitrate not set"));
}

TEST_F(Timestamps, AreTheArrivalOrThePresent)
{
    FakeClock const clock;
    TsRtTimestamper timestamper;
    timestamper.Subscribe(listener);
    timestamper.PutPacket(ArrivalTsPacket(ByteSlice(188), 2'700'000));
    timestamper.PutPacket(TsPacket());
    EXPECT_THAT(times.Items(), ElementsAre(100'000, Qen::Time::GetTicks1M()));
}

} // namespace
} // namespace Vyr::Test
