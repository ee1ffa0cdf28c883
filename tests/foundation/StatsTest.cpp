/*
 * Feeds byte counts, samples and frame timestamps to the statistics classes and compares the
 * results with values worked out by hand. The calculators keep state from call to call, so the
 * order of adding, calculating and resetting within a test matters. Times are passed in or come
 * from a fake clock, so no test waits for real time.
 */
#include "support/FakeClock.h"

#include <vyr/foundation/stats/BitrateCalculator.h>
#include <vyr/foundation/stats/FramerateAssessor.h>
#include <vyr/foundation/stats/HistoryCalculator.h>
#include <vyr/foundation/stats/Math.h>
#include <vyr/foundation/time/Pcr.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(BitrateCalculator, MeasuresFromArrivalToArrival)
{
    BitrateCalculator calculator;
    calculator.AddBytes(1, 1'000'000);
    calculator.CalculateBitrate();
    EXPECT_FALSE(calculator.IsStable());

    // Bytes count from the last calculation on: 250,000 * 8 bits over the second between the two
    // stamps, in microseconds, give 2,000,000 bits a second, without the first byte.
    calculator.AddBytes(250'000, 2'000'000);
    EXPECT_EQ(calculator.CalculateBitrate(), 2'000'000u);
    EXPECT_TRUE(calculator.IsStable());
    EXPECT_EQ(calculator.CalculateBitrate(), 0u) << "no time has passed";

    calculator.Reset();
    EXPECT_FALSE(calculator.IsStable());
}

TEST(BitrateCalculator, DoesNotOverflowOverADayAtTenGigabits)
{
    FakeClock clock;
    BitrateCalculator calculator;
    // A day's bytes are 8.64e14 bits, which no longer fit in 64 bits once multiplied by a million
    // microseconds a second, so the order of the arithmetic matters.
    calculator.AddBytes(uint64_t{1'250'000'000} * 86'400);
    clock.Advance(86'400'000);
    EXPECT_EQ(calculator.CalculateBitrate(), 10'000'000'000u);
}

TEST(HistoryCalculator, AveragesTheLatestSamples)
{
    struct Case_t {
        size_t size;
        bool trim;
        std::vector<uint64_t> samples;
        uint64_t average;
        uint64_t spread;
        bool full;
    };
    // The spread is the largest less the smallest sample, not a statistical variance. Trimming
    // drops one smallest and one largest sample, though not from three: {100, 2, 1, 3} leaves 2
    // and 3, so the average 2.5 is cut to 2 and the spread is 1. A size of 0 still keeps the
    // latest sample.
    Case_t const cases[] = {
        {3, false, {10, 20, 30, 40}, 30, 20, true},
        {5, true, {1, 2, 100}, 34, 99, false},
        {5, true, {100, 2, 1, 3}, 2, 1, false},
        {4, true, {5, 5, 9, 9}, 7, 4, true},
        {2, false, {UINT64_MAX, UINT64_MAX}, UINT64_MAX, 0, true},
        {0, false, {3, 7}, 7, 0, true},
    };
    for (Case_t const& test : cases) {
        SCOPED_TRACE(testing::PrintToString(test.samples));
        HistoryCalculator history(test.size, test.trim);
        // A trace of this sample after the reset would show in the averages of the histories that
        // do not fill up.
        history.Add(12345);
        history.Reset();
        for (uint64_t const sample : test.samples)
            history.Add(sample);
        EXPECT_EQ(history.GetAverage(), test.average);
        EXPECT_EQ(history.GetVariance(), test.spread);
        EXPECT_EQ(history.IsHistoryFull(), test.full);
    }
}

std::string AddAndAssess(FramerateAssessor& assessor, std::vector<uint64_t> const& timestamps)
{
    for (uint64_t const timestamp : timestamps)
        assessor.AddFrameTimestamp(timestamp);
    uint64_t numerator = 0;
    uint64_t denominator = 0;
    return assessor.CalcFps(numerator, denominator) ? std::to_string(numerator) + "/" + std::to_string(denominator)
                                                    : "none";
}

TEST(FramerateAssessor, RecognisesRatesInDecodingOrder)
{
    // Stamps are whole 90 kHz ticks, so steps may differ by one: sorted, the first case steps by
    // 1501, 1502 and 1501 around the exact 1501.5. A lone stamp or a repeated one gives no rate.
    std::pair<std::vector<uint64_t>, char const*> const cases[] = {
        {{0, 4504, 1501, 3003}, "60000/1001"},
        {{0, 3754}, "24000/1001"},
        {{0, 6006, 3003}, "30000/1001"},
        {{7200, 3600}, "25/1"},
        {{5}, "none"},
        {{0, 3600, 0}, "none"},
    };
    for (auto const& [timestamps, rate] : cases) {
        FramerateAssessor assessor;
        EXPECT_EQ(AddAndAssess(assessor, timestamps), rate);
    }
}

TEST(FramerateAssessor, ForgetsStampsFromBeforeAWrap)
{
    FramerateAssessor assessor;
    for (uint64_t i = 11; i > 0; --i)
        AddAndAssess(assessor, {Pcr::BASE_RANGE - i * 1800});
    // The old stamps, 1800 apart, still decide the rate for nine new ones; the tenth, at i = 9,
    // lets the new step of 3600 through.
    for (uint64_t i = 0; i < 11; ++i)
        EXPECT_EQ(AddAndAssess(assessor, {i * 3600}), i < 9 ? "50/1" : "25/1") << i;
}

TEST(Math, ScalesAndReducesWithoutOverflow)
{
    // The product 2^63 * 4 does not fit in 64 bits, though the quotient does.
    EXPECT_EQ(Math::Scale(uint64_t{1} << 63, 4, 8), uint64_t{1} << 62);
    EXPECT_EQ(Math::AbsDiff(3, UINT64_MAX), UINT64_MAX - 3);

    uint64_t numerator = 0;
    uint64_t denominator = 5;
    Math::ReduceFraction(numerator, denominator);
    EXPECT_EQ(denominator, 1u);
}

} // namespace
} // namespace Vyr::Test
