/*
 * Checks how a stream's bitrate is measured and kept, against a clock the tests move. The figures
 * rest on a packet of 188 bytes, or 1504 bits: at ROUND_BITRATE, which works out at 15,040,000
 * bits a second, one packet takes 100 microseconds. The pacing tests share a clock that jumps
 * ahead on a wait, so TimeOf returns the planned time and sixty hours pass at once.
 */
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "tsproc/PacketFixtures.h"

#include <vyr/tsproc/timing/TsBitrateCalculator.h>
#include <vyr/tsproc/timing/TsRateController.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(BitrateCalculation, FollowsOnePidAndTellsAWrapFromAStepBack)
{
    FakeClock clock;
    LogCapture log;
    TsBitrateCalculator calculator;
    EXPECT_FALSE(calculator.PutTsPacket(PcrPacket(Pcr::VALUE_RANGE - 27'000'001)));
    EXPECT_EQ(calculator.CalculateBitrate(), 0u);
    for (int i = 1; i < 10'000; ++i)
        ASSERT_FALSE(calculator.PutTsPacket(PcrPacket(5, 0x200)));
    // This PCR comes 10,000 packets and 27,000,000 ticks, one second, after the first: 10,000 *
    // 1504 bits. The packets on 0x200 count as bits, but their own PCR is ignored.
    EXPECT_TRUE(calculator.PutTsPacket(PcrPacket(Pcr::MAX_VALUE)));
    EXPECT_EQ(calculator.CalculateBitrate(), ROUND_BITRATE);

    calculator.PutTsPacket(PcrPacket(1000));
    EXPECT_EQ(calculator.CalculateBitrate(), ROUND_BITRATE);
    EXPECT_TRUE(log.Lines().empty());

    calculator.PutTsPacket(PcrPacket(270'000'000));
    calculator.PutTsPacket(PcrPacket(243'000'000));
    EXPECT_EQ(calculator.CalculateBitrate(), 0u);
    EXPECT_TRUE(log.Contains("PCR backward is detected"));

    for (int step = 0; step < 100; ++step) {
        calculator.PutTsPacket(PcrPacket(270'000'000));
        calculator.PutTsPacket(PcrPacket(243'000'000));
        EXPECT_EQ(calculator.CalculateBitrate(), 0u);
    }
    EXPECT_EQ(log.Count("PCR backward is detected"), 1u); // a stream that keeps stepping back is one line a second
}

class Pacing : public testing::Test {
protected:
    /// The microseconds that it takes to let so many packets go.
    static uint64_t TimeOf(TsRateController& pacer, uint64_t packets)
    {
        uint64_t const start = Qen::Time::GetTicks1M();
        for (uint64_t i = 0; i < packets; ++i)
            pacer.PacePacket();
        return Qen::Time::GetTicks1M() - start;
    }

    FakeClock clock{FakeClock::Mode_e::JumpOnWait};
};

TEST_F(Pacing, HoldsWhereMostBurstsAreEmpty)
{
    // A packet takes 1504 / 0.05 = 30,080 us here, so at a period of 2000 about one burst in
    // fifteen has a packet to send.
    for (uint64_t const period : {2000, 20'000, 100'000}) {
        TsRateController pacer(50'000);
        pacer.SetBurstPeriod(period);
        EXPECT_NEAR(double(TimeOf(pacer, 1000)), 1000 * 1504 / 0.05, double(period)) << period;
    }
}

TEST_F(Pacing, HoldsAfterSixtyHoursAtOneHundredMegabits)
{
    constexpr uint64_t SIXTY_HOURS = 60 * 3600 * uint64_t{1'000'000};
    TsRateController pacer(100'000'000);
    pacer.PacePacket();
    // The charge is 2.16e13 bits. Multiplied by a million for microseconds, that would no longer
    // fit in 64 bits.
    pacer.ChargePackets(SIXTY_HOURS * 100 / 1504);
    EXPECT_NEAR(double(TimeOf(pacer, 1)), double(SIXTY_HOURS), 100'000);
    EXPECT_NEAR(double(TimeOf(pacer, 664'894)), 10e6, 100'000);
}

TEST_F(Pacing, CatchesUpAfterAStall)
{
    LogCapture log;
    TsRateController pacer(ROUND_BITRATE);
    EXPECT_EQ(TimeOf(pacer, 1000), 0u);
    clock.Advance(450);
    // After 450 ms 4500 packets are due and 1000 are sent. The bursts of 0 to 400 ms hold 5000, so
    // 4000 more pass at once and the next one waits for 500 ms.
    EXPECT_EQ(pacer.GetOverduePackets(Qen::Time::GetTicks1M()), 3500u);
    EXPECT_EQ(TimeOf(pacer, 4000), 0u);
    EXPECT_EQ(TimeOf(pacer, 1), 50'000u);
    EXPECT_EQ(log.Count("Behind by 350000 microseconds\toccurances 1"), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(Pacing, SpeedsUpAtOnceAndSlowsDownAfterOneMoreBurst)
{
    TsRateController pacer(0);
    EXPECT_EQ(TimeOf(pacer, 5000), 0u);
    pacer.UpdateBitrate(ROUND_BITRATE);
    EXPECT_EQ(TimeOf(pacer, 1010), 100'000u);
    pacer.UpdateBitrate(ROUND_BITRATE / 10);
    // The second burst has sent 10 of its 1000 packets, yet the next packet already waits for the
    // following burst.
    EXPECT_EQ(TimeOf(pacer, 1), 100'000u);
    EXPECT_EQ(TimeOf(pacer, 999 + 100), 0u);
    EXPECT_EQ(TimeOf(pacer, 101), 200'000u);
}

} // namespace
} // namespace Vyr::Test
