#include "tsproc/mux/MuxTimeBase.h"
#include "support/FakeClock.h"

#include <vyr/foundation/time/RealTimeStc.h>

#include <random>

namespace Vyr::Test {
namespace {

constexpr int64_t TICKS_PER_MS = 27'000;

/// A program's clock as a host recovers it: a RealTimeStc fed with the PCRs of a source that drifts and may step
/// once, half way, arriving with jitter, against a local clock that NTP slews for 10 s in every 20. The sender reads
/// the time base every millisecond, as it does when it stamps PCRs and takes units, and announces each time base
/// once it has settled.
struct RecoveredClock_t {
    size_t history = 10;
    uint64_t pcrIntervalMs = 40;
    int64_t jitterUs = 0; ///< of the arrivals, either way
    int64_t driftPpm = 0;
    int64_t slewPpm = 0;
    int64_t stepMs = 0;
    uint64_t seconds = 120;
    uint32_t seed = 1;

    /// The lines' moves that the sender announces, in milliseconds.
    std::vector<double> Run() const
    {
        FakeClock clock;
        std::mt19937 random(seed);
        std::uniform_int_distribution<int64_t> jitter(-jitterUs, jitterUs);
        uint64_t const start = Qen::Time::GetTicks1M();
        Pcr const origin(uint64_t(1e6) * Pcr::CLOCK_FREQUENCY);
        RealTimeStc stc(history);
        stc.UpdateClock(origin, Pcr((start + uint64_t(jitterUs)) * 27));
        MuxTimeBase timeBase(1, &stc);

        std::vector<double> moves;
        double trueUs = 0, sourceUs = 0;
        uint64_t nextPcrUs = pcrIntervalMs * 1000, lastArrivalUs = 0;
        std::vector<std::pair<uint64_t, Pcr>> arriving; // at, in local µs since the start
        for (uint64_t localUs = 0; localUs < seconds * 1'000'000; localUs += 1000) {
            clock.Advance(1);
            bool const isSlewed = localUs / 10'000'000 % 2 == 1;
            double const elapsed = 1000 / (1 + double(isSlewed ? slewPpm : 0) * 1e-6);
            trueUs += elapsed;
            sourceUs += elapsed * (1 + double(driftPpm) * 1e-6);
            if (localUs == seconds * 500'000)
                sourceUs += double(stepMs) * 1000;
            if (trueUs >= double(nextPcrUs)) {
                nextPcrUs += pcrIntervalMs * 1000;
                lastArrivalUs = std::max(lastArrivalUs, uint64_t(int64_t(localUs) + jitterUs + jitter(random)));
                arriving.emplace_back(lastArrivalUs, origin + Pcr(uint64_t(sourceUs * 27)));
            }
            std::erase_if(arriving, [&](auto const& pcr) {
                if (pcr.first > localUs)
                    return false;
                stc.UpdateClock(pcr.second, Pcr((start + pcr.first) * 27));
                return true;
            });
            timeBase.Observe();
            timeBase.TakeUpContinued();
            if (timeBase.IsChanging() && !timeBase.IsUnsettled()) {
                Pcr const move = timeBase.GetStep(timeBase.announced, timeBase.GetCurrent());
                bool const isForward = move.GetValue() < Pcr::VALUE_RANGE / 2;
                moves.push_back(double(isForward ? int64_t(move.GetValue())
                                                 : int64_t(move.GetValue()) - int64_t(Pcr::VALUE_RANGE)) /
                                TICKS_PER_MS);
                timeBase.announced = timeBase.GetCurrent();
            }
        }
        return moves;
    }

    std::string Describe() const
    {
        return "history " + std::to_string(history) + ", PCRs every " + std::to_string(pcrIntervalMs) + " ms, jitter " +
               std::to_string(jitterUs) + " us, drift " + std::to_string(driftPpm) + " ppm, slew " +
               std::to_string(slewPpm) + " ppm, step " + std::to_string(stepMs) + " ms";
    }
};

TEST(MuxTimeBase, AClockRecoveredFromJitteryPcrsNeverSteps)
{
    uint32_t seed = 0;
    for (size_t const history : {size_t(1), size_t(10)})
        for (uint64_t const interval : {20u, 40u, 100u})
            for (auto const& [drift, slew] : {std::pair{0, 0}, {500, -500}, {-500, 500}}) {
                RecoveredClock_t const clock{history, interval, 10'000, drift, slew, 0, 120, ++seed};
                EXPECT_THAT(clock.Run(), testing::IsEmpty()) << clock.Describe();
            }
}

TEST(MuxTimeBase, AStepOfTheSourceMovesTheLineOnceByTheStep)
{
    for (size_t const history : {size_t(1), size_t(10)})
        for (uint64_t const interval : {20u, 100u})
            for (int64_t const jitterUs : {0, 10'000})
                for (int64_t const stepMs : {-10'000, -100, -40, 40, 100, 500, 10'000}) {
                    RecoveredClock_t const clock{history, interval, jitterUs, 500, -500, stepMs, 30};
                    std::vector<double> const moves = clock.Run();
                    ASSERT_EQ(moves.size(), 1u) << clock.Describe();
                    // A reading and the line that it is measured from are each as much off as the PCRs' arrival, and
                    // the line follows the clock at 2,000 ppm for up to a second while an average of ten moves the
                    // first 25 ms.
                    EXPECT_NEAR(moves[0], double(stepMs), 2 * double(jitterUs) / 1000 + 2.5) << clock.Describe();
                }
}

TEST(MuxTimeBase, AStepTooSmallToTellFromJitterIsDrift)
{
    for (int64_t const stepMs : {-20, -5, 5, 20}) {
        RecoveredClock_t const clock{10, 40, 0, 0, 0, stepMs, 20};
        EXPECT_THAT(clock.Run(), testing::IsEmpty()) << clock.Describe();
    }
}

/// A clock that steps back, and then by just under the threshold, with a few milliseconds of jitter at every reading:
/// no time base begins for its jitter, and each that stands does so by its step.
TEST(MuxTimeBase, AStepJustUnderTheThresholdIsOneStepWhateverItsJitter)
{
    struct JitteryClock_t : Stc {
        Pcr GetCurrentTime() const override
        {
            int64_t const jitter = std::uniform_int_distribution<int64_t>(-4'000, 4'000)(random) * 27;
            Pcr const now = Pcr(Qen::Time::GetTicks27M()) + offset;
            return jitter < 0 ? now - Pcr(uint64_t(-jitter)) : now + Pcr(uint64_t(jitter));
        }
        void SetDelay(Pcr const&) override {}

        Pcr offset{uint64_t(1e6) * Pcr::CLOCK_FREQUENCY};
        mutable std::mt19937 random;
    };
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        FakeClock clock;
        JitteryClock_t stc;
        stc.random.seed(seed);
        MuxTimeBase timeBase(1, &stc);
        std::vector<double> moves;
        for (uint64_t ms = 0; ms < 2'500; ++ms) {
            clock.Advance(1);
            if (ms == 500)
                stc.offset -= Pcr(100 * TICKS_PER_MS);
            if (ms == 1'000)
                stc.offset -= Pcr(24 * TICKS_PER_MS);
            timeBase.Observe();
            timeBase.TakeUpContinued();
            if (timeBase.IsChanging() && !timeBase.IsUnsettled()) {
                Pcr const move = timeBase.GetStep(timeBase.announced, timeBase.GetCurrent());
                moves.push_back(-double(int64_t(Pcr::VALUE_RANGE - move.GetValue())) / TICKS_PER_MS);
                timeBase.announced = timeBase.GetCurrent();
            }
        }
        // The line and the reading that a step stands at are each as much off as one reading: the second step may then
        // be too small to tell from jitter.
        ASSERT_THAT(moves.size(), testing::AllOf(testing::Ge(1u), testing::Le(2u))) << "seed " << seed;
        EXPECT_NEAR(moves[0], -100, 8.5) << "seed " << seed;
        if (moves.size() == 2) {
            EXPECT_NEAR(moves[1], -24, 8.5) << "seed " << seed;
        }
        EXPECT_EQ(timeBase.GetCurrent(), moves.size()) << "seed " << seed;
    }
}

TEST(MuxTimeBase, WithoutAClockOnlyTimesThatGoBackBeginATimeBase)
{
    MuxTimeBase timeBase(1, nullptr);
    EXPECT_EQ(timeBase.Jump(2'000 * TICKS_PER_MS, true), 0u); // across a loss, for all that is known
    EXPECT_FALSE(timeBase.IsChanging());
    EXPECT_EQ(timeBase.Jump(-40 * TICKS_PER_MS, true), 1u);
    EXPECT_FALSE(timeBase.IsUnsettled());
}

} // namespace
} // namespace Vyr::Test
