/*
 * Checks the arithmetic of clock references, the text form of wall clock times, and the recovery
 * of a sender's clock from the references it sends. Clock references live on a circle, so sums,
 * differences and comparisons are tried across the wrap. The recovery tests move a fake clock by
 * hand and look at how far the recovered time runs ahead of the local one.
 */
#include "support/FakeClock.h"

#include <vyr/foundation/time/RealTimeStc.h>
#include <vyr/foundation/time/WallClock.h>

#include <gtest/gtest.h>

#include <ctime>

namespace Vyr::Test {
namespace {

using Confidence = RealTimeStc::Confidence_e;

TEST(Pcr, WrapsWhereThePcrFieldDoes)
{
    Pcr const last(Pcr::MAX_VALUE);
    // The circle holds 2^33 * 300 ticks, so this is the last value before 0.
    EXPECT_EQ(last.GetValue(), 0x257FFFFFFFFu);
    EXPECT_TRUE(last.IsValid());
    EXPECT_FALSE(Pcr().IsValid());
    EXPECT_EQ(Pcr(Pcr::VALUE_RANGE), Pcr(0));
    EXPECT_EQ(last + Pcr(1), Pcr(0));
    EXPECT_EQ(Pcr(0) - Pcr(1), last);
    // The distance is the shorter way round: from the last tick to 5 it is 6, in either order of
    // arguments.
    EXPECT_EQ(Pcr::AbsDiff(Pcr(5), last), Pcr(6));
    EXPECT_EQ(Pcr::AbsDiff(last, Pcr(5)), Pcr(6));
}

TEST(Pcr, IsLaterWithinHalfTheCircle)
{
    Pcr const zero(0);
    Pcr const opposite(Pcr::VALUE_RANGE / 2);
    EXPECT_TRUE(zero.IsLaterThan(Pcr(Pcr::MAX_VALUE)));
    EXPECT_TRUE(Pcr(Pcr::MAX_VALUE) < zero);
    EXPECT_TRUE((opposite - Pcr(1)).IsLaterThan(zero));
    // Exactly half a circle apart, both times are earlier than the other, so the comparison gives
    // no usable order at that distance.
    EXPECT_TRUE(opposite.IsEarlierThan(zero) && zero.IsEarlierThan(opposite));
    EXPECT_TRUE(zero.IsSameOrLaterThan(zero) && zero.IsSameOrEarlierThan(zero));
    EXPECT_FALSE(zero.IsLaterThan(zero) || zero.IsEarlierThan(zero));
}

TEST(Pcr, BaseAndExtensionAreSetApart)
{
    // Base and extension wrap separately, without a carry: BASE_RANGE + 7 becomes 7 and 301
    // becomes 1.
    Pcr time(Pcr::BASE_RANGE + 7, 301);
    EXPECT_EQ(time.GetValue(), 7u * 300 + 1);
    time.SetExt(299);
    time.SetBase(1);
    EXPECT_EQ(time.GetValue(), 599u);

    // Setting the base alone makes an invalid time comparable again, but with an extension of 15
    // rather than 0.
    time.SetInvalid();
    time.SetBase(2);
    EXPECT_EQ(time, Pcr(2, 15));
}

TEST(WallClock, SpellsTimesInSeventeenDigits)
{
    EXPECT_NEAR(GetCurrentTime() / 1e6, std::time(nullptr), 60);
    EXPECT_EQ(TimeToString(1), "00000000000000001");
    EXPECT_EQ(TimeToString(UINT64_MAX).size(), 17u);
    // The leading zero does not make the number octal, and reading stops at the dot.
    EXPECT_EQ(StringToTime("01700000000000089.ts"), 1'700'000'000'000'089u);
    EXPECT_EQ(StringToTime(""), 0u);
    EXPECT_EQ(StringToTime("notes.txt"), 0u);
}

class StcRecovery : public testing::Test {
protected:
    /// A clock reference that arrives 40 ms after the last one, `offset` ticks ahead of the local clock.
    void Receive(uint64_t offset)
    {
        // The clock moves first, so that the offset refers to the time of arrival.
        m_Clock.Advance(40);
        m_Stc.AddSample(Local() + Pcr(offset));
    }

    static Pcr Local() { return Pcr(Qen::Time::GetTicks27M()); }
    uint64_t Offset() const { return (m_Stc.GetCurrentTime() - Local()).GetValue(); }

    // Declared before m_Stc, so that it exists before the recovery is built and until after it is
    // destroyed.
    FakeClock m_Clock;
    RealTimeStc m_Stc{4};
};

TEST_F(StcRecovery, RunsOnTheAverageOffsetLessTheDelay)
{
    EXPECT_EQ(Offset(), 0u);
    Receive(600'000);
    Receive(600'100);
    m_Clock.Advance(1000);
    EXPECT_EQ(Offset(), 600'050u);

    // An update in which either time is invalid leaves the average at 600,050, from which the
    // delay then takes 90,000.
    m_Stc.UpdateClock(Pcr(), Local());
    m_Stc.UpdateClock(Local(), Pcr());
    m_Stc.SetDelay(Pcr(90'000));
    EXPECT_EQ(Offset(), 510'050u);
}

TEST_F(StcRecovery, ConfidenceFollowsTheSpread)
{
    EXPECT_EQ(m_Stc.GetConfidence(), Confidence::None);
    // Fine needs four samples and a spread below 27,000 ticks, which is 1 ms. The last sample
    // pushes out a 0, leaving 26,999 to 2,726,999: a spread of 2,700,000 is still coarse, while
    // 2,726,999 one step earlier was too wide.
    for (auto const& [offset, expected] : {std::pair{0, Confidence::Coarse},
                                           {0, Confidence::Coarse},
                                           {0, Confidence::Coarse},
                                           {26'999, Confidence::Fine},
                                           {27'000, Confidence::Coarse},
                                           {2'726'999, Confidence::None},
                                           {2'000'000, Confidence::Coarse}}) {
        Receive(offset);
        EXPECT_EQ(m_Stc.GetConfidence(), expected) << offset;
    }
}

TEST_F(StcRecovery, StartsAfreshWhenEitherClockStepsBack)
{
    // The first pair gives an offset of 4000. When the local time falls from 5000 to 100, that
    // sample is dropped, so the offset is 9000 and not the average 6500. Then the reference falls,
    // and 50 - 200 wraps round the circle.
    m_Stc.UpdateClock(Pcr(9000), Pcr(5000));
    m_Stc.UpdateClock(Pcr(9100), Pcr(100));
    EXPECT_EQ(Offset(), 9000u);
    m_Stc.UpdateClock(Pcr(50), Pcr(200));
    EXPECT_EQ(Offset(), Pcr::VALUE_RANGE - 150);
}

} // namespace
} // namespace Vyr::Test
