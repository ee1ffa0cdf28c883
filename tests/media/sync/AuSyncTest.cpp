#include "support/LogCapture.h"

#include <vyr/media/sync/AuSync.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <tuple>

namespace Vyr::Test {
namespace {

constexpr int64_t NO_TIME = -1;
constexpr int64_t NOTHING = -2;
constexpr int64_t NOW = 900'000;

Pcr ToPcr(int64_t base)
{
    return base == NO_TIME ? Pcr() : Pcr(static_cast<uint64_t>(base), 0);
}

/// The buffer is overwritten afterwards, as a producer would.
void Insert(AuSync& sync, int64_t pts)
{
    ByteSlice const buffer = ByteSlice::Filled(1, 42);
    sync.InsertAccessUnit({buffer, ToPcr(pts), Pcr()});
    buffer[0] = 0;
}

int64_t Get(AuSync& sync, int64_t now)
{
    AccessUnit unit(ByteSlice::Filled(1, 0), Pcr(), Pcr());
    bool const isDue = sync.GetAccessUnit(unit, ToPcr(now));
    EXPECT_EQ(unit.GetData(), ByteSlice::Filled(isDue, 42));
    return !isDue ? NOTHING : unit.GetPts().IsValid() ? static_cast<int64_t>(unit.GetPts().GetBase()) : NO_TIME;
}

constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

/// Whether each unit of a stream 3,600 ticks apart, due `latency` after its stamp, left no earlier than that, and
/// within a reading of it or of `resumed`, whichever is later.
testing::AssertionResult LeftOnTime(std::vector<int64_t> const& left, int64_t latency, int64_t resumed, int64_t poll)
{
    for (size_t index = 0; index < left.size(); ++index) {
        int64_t const due = int64_t(index) * 3600 + latency;
        if (left[index] < due)
            return testing::AssertionFailure() << "early, unit " << index;
        if (left[index] >= std::max(due, resumed) + poll)
            return testing::AssertionFailure() << "late, unit " << index;
    }
    return testing::AssertionSuccess();
}

/// A sender that stamps one unit every `duration` with `stampAt` of the wall time, and a receiver that reads the queue
/// every `poll` unless `reads` says otherwise, with the clock that `clockAt` gives. The sender inserts what has come
/// whenever `sends` lets it, before the receiver reads or, with `readsFirst`, after. Gives the wall time at which each
/// unit left, NEVER for one that did not, and checks that they left in order.
template <class StampAt, class ClockAt, class Reads, class Sends = bool (*)(int64_t)>
std::vector<int64_t> Play(
    int64_t duration, int64_t poll, int64_t end, StampAt stampAt, ClockAt clockAt, Reads reads,
    Sends sends = [](int64_t) { return true; }, bool readsFirst = false)
{
    AuSync sync;
    std::vector<int64_t> left;
    size_t handed = 0;
    int64_t next = 0;
    auto const send = [&](int64_t wall) {
        for (; sends(wall) && next <= wall && next < end; next += duration) {
            ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
            size_t const index = left.size();
            std::memcpy(data.data(), &index, sizeof(index));
            sync.InsertAccessUnit({data, ToPcr(stampAt(next)), {}});
            left.push_back(NEVER);
        }
    };
    for (int64_t wall = 0; wall < end + 1'000'000; wall += poll) {
        if (!readsFirst)
            send(wall);
        if (reads(wall)) {
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(clockAt(wall)));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                EXPECT_EQ(index, handed++) << "out of order at " << wall;
                left.at(index) = wall;
            }
        }
        if (readsFirst)
            send(wall);
    }
    return left;
}

TEST(AuSync, DecidesByTheOldestUnitUntilItLocks)
{
    struct {
        std::vector<int64_t> queued;
        int64_t now, result;
        char const* message = nullptr;
    } const cases[] = {
        {{}, NOW, NOTHING},
        {{NOW + 89'999}, NOW, NOW + 89'999},
        {{NOW + 90'000}, NOW, NOTHING},
        {{NOW + 450'000}, NOW, NOTHING},
        {{NOW + 450'001}, NOW, NOW + 450'001},
        {{100'000}, Pcr::MAX_BASE, NOTHING},
        {{NOW + 90'000}, NO_TIME, NOW + 90'000},
        {{NOW - 89'999, NOW}, NOW, NOW - 89'999},
        {{720'000, 810'000, NOW}, NOW, NOW, "AU is already late, skip to catch up"},
        {{720'000, 750'000}, NOW, NOTHING, "No more AUs to sync"},
        {{720'000, NO_TIME, NOW}, NOW, NO_TIME, "AU is already late"},
        {{NOW, NOW - 1}, NOW, NOW},
        {{NOW, NOW - 90'000}, NOW, NOW, "Going backwards, a new time line begins"},
        {{NOW, NOW + 2, NOW + 1, NO_TIME}, NOW, NOW},
        {{NO_TIME, NOW, int64_t{1} << 32}, NOW, NO_TIME},
    };
    for (auto const& test : cases) {
        AuSync sync;
        LogCapture log;
        for (int64_t const pts : test.queued)
            Insert(sync, pts);
        EXPECT_EQ(Get(sync, test.now), test.result) << &test - cases;
        EXPECT_TRUE(test.message != nullptr ? log.Contains(test.message) : log.Lines().empty()) << &test - cases;
    }
}

TEST(AuSync, OnceLockedHoldsEveryUnitUnlessItIsFull)
{
    AuSync sync;
    Insert(sync, 180'000);
    EXPECT_EQ(Get(sync, 0), NOTHING);
    EXPECT_EQ(Get(sync, 179'999), NOTHING);
    EXPECT_EQ(Get(sync, 180'000), 180'000);
    Insert(sync, 190'000);
    EXPECT_EQ(Get(sync, 400'000), 190'000);

    Insert(sync, 1);
    sync.Clear();
    LogCapture log;
    for (int64_t index = 0; index < 627; ++index)
        Insert(sync, NOW + index);
    EXPECT_EQ(log.Count("Buffer overflow, popping AU"), 1U);
    EXPECT_EQ(Get(sync, 0), NOW + 1);
    EXPECT_EQ(Get(sync, 0), NOW + 2);
    EXPECT_EQ(Get(sync, 0), NOTHING);
}

TEST(AuSync, TakesAClockReadingThatLagsForJitter)
{
    AuSync sync;
    constexpr int64_t POLL = 90;
    int64_t nextPts = 0;
    size_t handed = 0;
    for (int64_t now = 0; now < 30 * 90'000; now += POLL) {
        for (; nextPts <= now; nextPts += 3600)
            Insert(sync, nextPts + 135'000);
        // Every 371st reading lags by more than a poll and the tolerance of a step back.
        int64_t const reading = now - (now / POLL % 371 == 0 ? 300 : 0);
        for (int64_t pts; (pts = Get(sync, reading)) != NOTHING; ++handed)
            ASSERT_NEAR(double(pts), double(now), double(POLL)) << handed;
    }
    EXPECT_GT(handed, 700U);
}

/// Readings of a clock that jitter by up to 5 ms, as often as they are apart: uniformly, in bursts of late readings,
/// or early only. A reading that goes back may be a step back, but not until the next bears it out: no unit leaves
/// earlier than a reading that runs ahead lets it, and none later than two readings and the jitter after it is due.
TEST(AuSync, LetsNoUnitOutEarlierThanTheReadingsOfAJitteryClock)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 450;
    constexpr int64_t JITTER = 450;
    std::mt19937 random(146);
    for (int trial = 0; trial < 24; ++trial) {
        int64_t const duration = std::array{3600, 1800, 3003, 1502}[trial % 4];
        int const kind = trial / 4 % 3;
        int64_t const ppm = int64_t(random() % 4001) - 2000;
        char const* const kinds[] = {"uniform", "bursts of late readings", "early readings"};
        SCOPED_TRACE(testing::Message() << "duration " << duration << ", " << kinds[kind] << ", drift " << ppm);
        std::vector<int64_t> jitter(1'800'000 / POLL + 2'000'000 / POLL);
        for (size_t index = 0, burst = 0; index < jitter.size(); ++index) {
            std::uniform_int_distribution<int64_t> within(0, JITTER);
            std::uniform_int_distribution<int64_t> around(-JITTER, JITTER);
            if (kind == 1 && burst == 0 && random() % 100 == 0)
                burst = 1 + random() % 20;
            jitter[index] = kind == 0   ? around(random)
                            : kind == 1 ? (burst > 0 ? (--burst, within(random)) : 0)
                                        : -within(random);
        }
        auto const clockAt = [&](int64_t wall) { return wall + wall * ppm / 1'000'000 - jitter[size_t(wall / POLL)]; };
        auto const left = Play(
            duration, POLL, 1'800'000, [](int64_t wall) { return wall + LATENCY; }, clockAt,
            [](int64_t) { return true; });
        for (size_t index = 0; index < left.size(); ++index) {
            int64_t const rate = 1'000'000 + ppm;
            int64_t const due = ((int64_t(index) * duration + LATENCY) * 1'000'000 + rate - 1) / rate;
            ASSERT_GE(left[index], due - JITTER - 2) << "early, unit " << index;
            ASSERT_LT(left[index], due + 2 * POLL + JITTER) << "late, unit " << index;
        }
    }
}

/// A sender whose time line steps back and forward now and then, stamping each unit a latency ahead of its clock, and a
/// receiver that polls the queue. The clock steps with the time stamps, up to half a second before or after them, and
/// by more than it moves from one poll to the next, so that the step shows. Now and then one reading of it lags by a
/// few milliseconds, which may make a unit that much early.
TEST(AuSync, HandsEveryUnitOutInOrderAndOnTimeAcrossStepsOfTheTimeLine)
{
    constexpr int64_t LATENCY = 135'000;
    std::mt19937 random(32);
    for (int trial = 0; trial < 600; ++trial) {
        int64_t const duration = std::array{3754, 3600, 3003, 1800, 1502}[random() % 5];
        int64_t const poll = std::array{450, 900, 1800, 3600}[random() % 4];
        std::uniform_int_distribution<int64_t> step(-900'000, 900'000);
        std::uniform_int_distribution<int64_t> lag(-45'000, 45'000);
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", duration " << duration << ", poll " << poll);

        // The sender's time line, as (wall time from which it holds, offset from the wall time).
        std::vector<std::pair<int64_t, int64_t>> lines = {
            {0, random() % 2 == 0 ? int64_t{Pcr::BASE_RANGE} - 450'000 : 0}};
        for (int64_t wall = 90'000; wall < 60 * 90'000; wall += 90'000 + int64_t(random() % 450'000)) {
            int64_t const size = step(random);
            if (std::abs(size) > 9'000)
                lines.emplace_back(wall, lines.back().second + size);
        }
        auto const lineAt = [&](int64_t wall) {
            return std::prev(std::ranges::upper_bound(lines, wall, {}, &std::pair<int64_t, int64_t>::first));
        };
        auto const wrap = [](int64_t time) {
            return (time % int64_t{Pcr::BASE_RANGE} + int64_t{Pcr::BASE_RANGE}) % int64_t{Pcr::BASE_RANGE};
        };
        auto const timeAt = [&](int64_t wall) { return wrap(wall + lineAt(wall)->second); };
        // The clock steps `lag` ticks after the stamps do.
        std::vector<int64_t> lags;
        for (size_t line = 0; line < lines.size(); ++line)
            lags.push_back(line == 0 ? 0 : lag(random));
        auto const clockAt = [&](int64_t wall) {
            size_t line = size_t(lineAt(wall) - lines.begin());
            while (line + 1 < lines.size() && wall >= lines[line + 1].first + lags[line + 1])
                ++line;
            while (line > 0 && wall < lines[line].first + lags[line])
                --line;
            return wrap(wall + lines[line].second);
        };

        AuSync sync;
        std::vector<int64_t> due; // wall times, by unit
        size_t handed = 0;
        int64_t nextUnit = 0;
        int64_t jitter = 0;
        for (int64_t wall = 0; wall < 62 * 90'000; wall += poll) {
            for (; nextUnit <= std::min(wall, int64_t{60 * 90'000}); nextUnit += duration) {
                if (random() % 50 == 0)
                    continue; // lost
                for (unsigned copies = random() % 50 == 0 ? 2 : 1; copies > 0; --copies) {
                    ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                    size_t const index = due.size();
                    std::memcpy(data.data(), &index, sizeof(index));
                    sync.InsertAccessUnit({data, ToPcr(wrap(timeAt(nextUnit) + LATENCY)), {}});
                    due.push_back(nextUnit + LATENCY);
                }
            }
            // A lagging reading may hold a unit back to the next, and one before a step makes the step seem shorter.
            // A step back of the clock may be such a reading, too, until the next bears it out: the old line's units
            // due meanwhile wait for that one.
            int64_t const lastJitter = std::exchange(jitter, random() % 40 == 0 ? 180 + int64_t(random() % 900) : 0);
            auto const stepsBackAt = [&](int64_t at) {
                return at >= poll && wrap(clockAt(at - poll) - clockAt(at)) < int64_t{Pcr::BASE_RANGE} / 2;
            };
            bool const steppedBack = stepsBackAt(wall) || stepsBackAt(wall - poll);
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wrap(clockAt(wall) - jitter)));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                ASSERT_EQ(index, handed) << "out of order at " << wall;
                ASSERT_LE(wall, due[index] + (lastJitter != 0 || steppedBack ? 2 : 1) * poll + 2 * 1080) << "late";
                ASSERT_GE(wall + 2 * 1080, due[index]) << "early";
                ++handed;
            }
        }
        EXPECT_EQ(handed, due.size());
    }
}

/// A seeded search over stalls of the sender, the receiver or the whole process, in either order after it, with a clock
/// that drifts by up to 500 ppm from the sender's, readings that lag by up to a millisecond, lost units, the wrap of
/// the time stamps, and a step of 0.1 to 18 s either way, of the stamps and up to half a second before or after them
/// of the clock, 1.5 to 2 s away from the stall. Every unit leaves in order, not early, and no later than two
/// readings after it is due, has come and can be read, or, past units lost around the stall, than the run lost and two
/// spacings after that.
TEST(AuSync, HandsEveryUnitOutOnTimeAcrossStallsDriftAndSteps)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t RANGE = int64_t{Pcr::BASE_RANGE};
    constexpr int64_t END = 2'700'000;
    auto const wrap = [](int64_t time) { return (time % RANGE + RANGE) % RANGE; };
    constexpr int TRIALS = 200; // 3,000 by hand
    std::mt19937 random(146);
    for (int trial = 0; trial < TRIALS; ++trial) {
        int64_t const duration = std::array{3754, 3600, 3003, 1800, 1502}[random() % 5];
        int64_t const poll = std::array{450, 900, 1800, 3600}[random() % 4];
        int64_t const ppm = int64_t(random() % 1001) - 500;
        int64_t const base = random() % 2 == 0 ? RANGE - 900'000 : 0;
        bool const senderStalls = random() % 3 != 1;
        bool const receiverStalls = !senderStalls || random() % 2 == 0;
        bool const readsFirst = random() % 2 == 0;
        int64_t const stallAt = 900'000 + int64_t(random() % 900'000);
        int64_t const stall = 900 + int64_t(random() % 45'000);
        int64_t const stepAt = stallAt + (random() % 2 == 0 ? -1 : 1) * (135'000 + int64_t(random() % 45'000));
        int64_t const step = (random() % 2 == 0 ? -1 : 1) * (9'000 + int64_t(random() % 1'611'000));
        int64_t const lag = int64_t(random() % 90'001) - 45'000;
        int64_t const lagMax = random() % 2 == 0 ? 0 : 90;
        bool const loses = random() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", duration " << duration << ", poll " << poll
                                        << ", drift " << ppm << ", stall " << stall << " of the "
                                        << (senderStalls && receiverStalls ? "process"
                                            : senderStalls                 ? "sender"
                                                                           : "receiver")
                                        << (readsFirst ? ", read first" : "") << ", step " << step << ", lag " << lag);
        auto const inStall = [&](int64_t wall) { return wall >= stallAt && wall < stallAt + stall; };
        AuSync sync;
        std::vector<int64_t> due, came;
        size_t handed = 0;
        int64_t next = 0;
        // Units lost in a stall, or a spacing from either end of it, leave the stamps and readings of a step of the
        // clock and the stamps together over a shorter stall, which no queue can tell apart from it: the units before
        // them may wait for the run lost and the two spacings by which the stamps at two readings may be old.
        int64_t lostRun = 0;
        int64_t lostNear = 0;
        int64_t lastLost = -1;
        auto const send = [&](int64_t wall) {
            for (; !(senderStalls && inStall(wall)) && next <= wall && next < END; next += duration) {
                if (loses && random() % 30 == 0) {
                    if (next >= stallAt - duration && next <= stallAt + stall + 2 * poll + duration) {
                        lostRun = lastLost == next - duration ? lostRun + 1 : 1;
                        lostNear = std::max(lostNear, (lostRun + 2) * duration);
                    }
                    lastLost = next;
                    continue;
                }
                ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                size_t const index = due.size();
                std::memcpy(data.data(), &index, sizeof(index));
                int64_t const pts = base + next + LATENCY + (next >= stepAt ? step : 0);
                sync.InsertAccessUnit({data, ToPcr(wrap(pts)), {}});
                // When the clock of the unit's line, drift and all, reaches its stamp.
                due.push_back(((next + LATENCY) * 1'000'000 + 1'000'000 + ppm - 1) / (1'000'000 + ppm));
                came.push_back(wall);
            }
        };
        for (int64_t wall = 0; wall < END + 900'000; wall += poll) {
            if (!readsFirst)
                send(wall);
            if (!(receiverStalls && inStall(wall))) {
                int64_t const clock = base + wall + wall * ppm / 1'000'000 + (wall >= stepAt + lag ? step : 0);
                int64_t const reading = clock - (lagMax != 0 ? int64_t(random() % (lagMax + 1)) : 0);
                for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wrap(reading)));) {
                    size_t index = 0;
                    std::memcpy(&index, unit.GetData().data(), sizeof(index));
                    ASSERT_EQ(index, handed) << "out of order at " << wall;
                    bool const waited = receiverStalls && wall >= stallAt && due[index] < stallAt + stall;
                    int64_t const latest = std::max({due[index], came[index], waited ? stallAt + stall : 0});
                    ASSERT_GE(wall + 2 + 2 * lagMax, due[index]) << "early, unit " << index;
                    ASSERT_LE(wall, latest + 2 * poll + lagMax + 1 + lostNear) << "late, unit " << index;
                    ++handed;
                }
            }
            if (readsFirst)
                send(wall);
        }
        EXPECT_EQ(handed, due.size());
    }
}

/// The clock steps forward by 0.1 to 10 s up to a second before the stamps follow, or a little after them, and it may
/// drift from the sender's by 500 ppm. The units of the old line, queued or still to come, leave when the clock of that
/// line reaches them, and the units of the new line when the clock reaches them.
TEST(AuSync, HoldsTheOldLineWhenTheClockStepsForwardBeforeTheStamps)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t STEP_AT = 900'000;
    for (int64_t const step : {9'000, 45'000, 180'000, 900'000}) {
        for (int64_t const lead : {0, 4'500, 90'000, -18'000}) {
            for (auto const& [duration, poll, ppm] :
                 {std::tuple<int64_t, int64_t, int64_t>{3600, 900, 0}, {1800, 3600, 500}, {3600, 1800, -500}}) {
                SCOPED_TRACE(testing::Message() << "step " << step << ", clock ahead by " << lead << ", poll " << poll
                                                << ", drift " << ppm);
                auto const stampAt = [&](int64_t wall) { return wall + LATENCY + (wall >= STEP_AT ? step : 0); };
                auto const clockAt = [&](int64_t wall) {
                    return wall + wall * ppm / 1'000'000 + (wall >= STEP_AT - lead ? step : 0);
                };
                auto const left = Play(duration, poll, 1'800'000, stampAt, clockAt, [](int64_t) { return true; });
                for (size_t index = 0; index < left.size(); ++index) {
                    // When the clock of the unit's line, drift and all, reaches its stamp.
                    int64_t const rate = 1'000'000 + ppm;
                    int64_t const due = ((int64_t(index) * duration + LATENCY) * 1'000'000 + rate - 1) / rate;
                    ASSERT_GE(left[index], due - 1) << "early, unit " << index;
                    ASSERT_LT(left[index], due + poll) << "late, unit " << index;
                }
            }
        }
    }
}

/// Two readings in a row lag by a few milliseconds, before or after the stamps step back by 8 s and before the clock
/// follows them. That is the clock's jitter, not the step the stamps took.
TEST(AuSync, TakesTwoLaggingReadingsForJitterAroundAStepBack)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 450;
    constexpr int64_t LAG = 1'200;
    constexpr int64_t STEP_AT = 900'000;
    constexpr int64_t STEP = -720'000;
    for (int64_t const lagAt : {STEP_AT - 18'000, STEP_AT + 9'000}) {
        SCOPED_TRACE(testing::Message() << "lagging at " << lagAt);
        auto const stampAt = [&](int64_t wall) { return wall + LATENCY + (wall >= STEP_AT ? STEP : 0); };
        auto const clockAt = [&](int64_t wall) {
            return wall + (wall >= STEP_AT + 45'000 ? STEP : 0) - (wall == lagAt || wall == lagAt + POLL ? LAG : 0);
        };
        auto const left = Play(3600, POLL, 1'800'000, stampAt, clockAt, [](int64_t) { return true; });
        for (size_t index = 0; index < left.size(); ++index) {
            int64_t const due = int64_t(index) * 3600 + LATENCY;
            ASSERT_GE(left[index] + LAG, due) << "early, unit " << index;
            ASSERT_LT(left[index], due + 2 * POLL + LAG) << "late, unit " << index;
        }
    }
}

/// The receiver stops reading for 0.1 to 3 s while the sender goes on. That is no step of the clock: what fell due
/// meanwhile leaves at once, and the rest on time.
TEST(AuSync, TakesAPauseInTheReadingsForNoStep)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 900;
    constexpr int64_t PAUSE_AT = 900'000;
    for (int64_t const pause : {9'000, 27'000, 90'000, 270'000}) {
        SCOPED_TRACE(testing::Message() << "pause " << pause);
        auto const reads = [&](int64_t wall) { return wall < PAUSE_AT || wall >= PAUSE_AT + pause; };
        auto const left = Play(
            3600, POLL, 1'800'000, [](int64_t wall) { return wall + LATENCY; }, [](int64_t wall) { return wall; },
            reads);
        EXPECT_TRUE(LeftOnTime(left, LATENCY, PAUSE_AT + pause, POLL));
    }
}

/// The stamps step back while the receiver pauses for 0.2 s, and the clock steps before or after the pause. The leap of
/// the first reading after the pause is no step forward: the stamps went on over it, on their old line and then on the
/// new one.
TEST(AuSync, TakesAPauseOverWhichTheStampsStepBackForNoStep)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 900;
    constexpr int64_t PAUSE_AT = 900'000;
    constexpr int64_t PAUSE = 18'000;
    constexpr int64_t STEP_AT = PAUSE_AT + PAUSE / 2;
    for (int64_t const step : {9'000, 180'000}) {
        for (int64_t const lag : {-27'000, 27'000}) {
            SCOPED_TRACE(testing::Message() << "step back " << step << ", clock after by " << lag);
            auto const stampAt = [&](int64_t wall) { return wall + LATENCY - (wall >= STEP_AT ? step : 0); };
            auto const clockAt = [&](int64_t wall) { return wall - (wall >= STEP_AT + lag ? step : 0); };
            auto const reads = [&](int64_t wall) { return wall < PAUSE_AT || wall >= PAUSE_AT + PAUSE; };
            auto const left = Play(3600, POLL, 1'800'000, stampAt, clockAt, reads);
            EXPECT_TRUE(LeftOnTime(left, LATENCY, PAUSE_AT + PAUSE, POLL));
        }
    }
}

/// The clock steps forward, before the stamps, a few readings after the receiver paused. The pause's long interval is
/// not the clock's pace, which would hide part of the step and let the old line's units out early.
TEST(AuSync, KeepsThePaceOfTheReadingsOverAPause)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 1800;
    constexpr int64_t PAUSE_AT = 900'000;
    for (int64_t const pause : {9'000, 27'000}) {
        for (int64_t const after : {2 * POLL, 3 * POLL}) {
            SCOPED_TRACE(testing::Message() << "pause " << pause << ", step " << after << " after it");
            int64_t const stepAt = PAUSE_AT + pause + after;
            auto const stampAt = [&](int64_t wall) { return wall + LATENCY + (wall >= stepAt + 27'000 ? 72'000 : 0); };
            auto const clockAt = [&](int64_t wall) { return wall + (wall >= stepAt ? 72'000 : 0); };
            auto const reads = [&](int64_t wall) { return wall < PAUSE_AT || wall >= PAUSE_AT + pause; };
            auto const left = Play(3600, POLL, 1'800'000, stampAt, clockAt, reads);
            EXPECT_TRUE(LeftOnTime(left, LATENCY, PAUSE_AT + pause, POLL));
        }
    }
}

/// The clock steps by 50 ms to 2 s either way while the receiver pauses for 0.1 to 1 s, and the stamps take the same
/// step up to half a second before or after it, with it, or not in the four seconds that follow. No unit leaves early,
/// and none later than by the pause and two spacings, as the header bounds it.
TEST(AuSync, TakesAStepOfTheClockInAPauseOfTheReadingsAtItsSize)
{
    constexpr int TRIALS = 300; // 6,000 by hand
    constexpr int64_t LATENCY = 135'000;
    std::mt19937 random(41);
    for (int trial = 0; trial < TRIALS; ++trial) {
        int64_t const duration = std::array{3600, 1800, 3003}[random() % 3];
        int64_t const poll = std::array{450, 900, 1800}[random() % 3];
        int64_t const pauseAt = 900'000 + int64_t(random() % 90'000);
        int64_t const pause = 9'000 + int64_t(random() % 81'001);
        int64_t const stepAt = pauseAt + int64_t(random() % uint64_t(pause));
        // As often shorter than the pause as longer.
        int64_t const size =
            random() % 2 == 0 ? pause * int64_t(20 + random() % 81) / 100 : 4'500 + int64_t(random() % 175'500);
        int64_t const step = random() % 2 == 0 ? size : -size;
        int64_t const stampsAfter =
            std::array<int64_t, 4>{0, NEVER / 2, int64_t(random() % 45'001), -int64_t(random() % 45'001)}[random() % 4];
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": duration " << duration << ", poll " << poll
                                        << ", pause " << pause << ", clock step " << step << " at " << stepAt - pauseAt
                                        << " into it, the stamps' " << stampsAfter << " after");
        auto const stampAt = [&](int64_t wall) { return wall + LATENCY + (wall >= stepAt + stampsAfter ? step : 0); };
        auto const clockAt = [&](int64_t wall) { return wall + (wall >= stepAt ? step : 0); };
        auto const reads = [&](int64_t wall) { return wall < pauseAt || wall >= pauseAt + pause; };
        // Stamps that do not follow within five seconds never will: the clock times what comes after that.
        int64_t const end = stampsAfter == NEVER / 2 ? pauseAt + 360'000 : 1'800'000;
        auto const left = Play(duration, poll, end, stampAt, clockAt, reads);
        int64_t early = 0;
        int64_t late = 0;
        for (size_t index = 0; index < left.size(); ++index) {
            int64_t const due = int64_t(index) * duration + LATENCY;
            early = std::max(early, due - left[index]);
            late = std::max(late, left[index] - (std::max(due, pauseAt + pause) + pause + 2 * duration + 2 * poll - 1));
        }
        // A leap of no more than 80 ms or two spacings is taken for a late reading, as the header says.
        int64_t const smaller = step > 0 && step <= std::max<int64_t>(7'200, 2 * duration) ? step : 0;
        EXPECT_LE(early, smaller) << "early by as much";
        EXPECT_LE(late, 0) << "late beyond the pause by as much";
    }
}

/// As above, with steps forward of two to eight spacings as often as of 50 ms to 2 s, stamps that follow soon, late
/// or never, one unit in 30 lost in half the trials, and a clock that drifts from the sender's by up to 2,000 ppm.
/// Units lost at either end of the pause make the step look longer than it is, and a gap of them looks like the stamps'
/// step: no unit of the old line leaves before the clock of its line reaches it.
TEST(AuSync, LetsNoUnitOutEarlyWhenUnitsAreLostAroundAStepInAPause)
{
    constexpr int TRIALS = 600; // 30,000 by hand
    constexpr int64_t LATENCY = 135'000;
    std::mt19937 random(41);
    for (int trial = 0; trial < TRIALS; ++trial) {
        int64_t const duration = std::array{3600, 1800, 3003, 1502}[random() % 4];
        int64_t const poll = std::array{450, 900, 1800}[random() % 3];
        int64_t const ppm = int64_t(random() % 4001) - 2000;
        int64_t const pauseAt = 900'000 + int64_t(random() % 90'000);
        int64_t const pause = 9'000 + int64_t(random() % 81'001);
        int64_t const stepAt = pauseAt + int64_t(random() % uint64_t(pause));
        int64_t const size =
            random() % 2 == 0 ? 2 * duration + int64_t(random() % (6 * duration)) : 4'500 + int64_t(random() % 175'500);
        int64_t const stampsAfter = std::array<int64_t, 3>{NEVER / 2, 90'000 + int64_t(random() % 360'000),
                                                           int64_t(random() % 45'001)}[random() % 3];
        bool const loses = random() % 2 == 0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << ": duration " << duration << ", poll " << poll
                                        << ", drift " << ppm << ", pause " << pause << ", clock step " << size << " at "
                                        << stepAt - pauseAt << " into it, the stamps' " << stampsAfter << " after"
                                        << (loses ? ", losses" : ""));
        auto const stampAt = [&](int64_t wall) { return wall + LATENCY + (wall >= stepAt + stampsAfter ? size : 0); };
        auto const clockAt = [&](int64_t wall) { return wall + wall * ppm / 1'000'000 + (wall >= stepAt ? size : 0); };
        int64_t const end = stampsAfter == NEVER / 2 ? pauseAt + 360'000 : 1'800'000;
        AuSync sync;
        std::vector<int64_t> left;
        std::vector<int64_t> made;
        int64_t next = 0;
        size_t handed = 0;
        for (int64_t wall = 0; wall < end + 1'000'000; wall += poll) {
            for (; next <= wall && next < end; next += duration) {
                if (loses && random() % 30 == 0)
                    continue;
                ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                size_t const index = left.size();
                std::memcpy(data.data(), &index, sizeof(index));
                sync.InsertAccessUnit({data, ToPcr(stampAt(next)), {}});
                left.push_back(NEVER);
                made.push_back(next);
            }
            if (wall >= pauseAt && wall < pauseAt + pause)
                continue;
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(clockAt(wall)));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                ASSERT_EQ(index, handed++) << "out of order at " << wall;
                left.at(index) = wall;
            }
        }
        int64_t early = 0;
        int64_t late = 0;
        for (size_t index = 0; index < left.size(); ++index) {
            // When the clock of the unit's own line, drift and all, reaches its stamp.
            int64_t const due = ((made[index] + LATENCY) * 1'000'000 + 1'000'000 + ppm - 1) / (1'000'000 + ppm);
            early = std::max(early, due - left[index]);
            late = std::max(late, left[index] - (std::max(due, pauseAt + pause) + pause + duration + 2 * poll - 1));
        }
        // A leap of no more than 80 ms or two spacings is taken for a late reading, as the header says: the units
        // then leave early by as much of the clock's time.
        int64_t const smaller = size <= std::max<int64_t>(7'200, 2 * duration)
                                    ? (size * 1'000'000 + 1'000'000 + ppm - 1) / (1'000'000 + ppm)
                                    : 0;
        EXPECT_LE(early, smaller + 2) << "early by as much"; // and two ticks that the model rounds
        EXPECT_LE(late, 0) << "late beyond the pause by as much";
    }
}

/// The clock steps forward a few milliseconds before the stamps do, and the unit made last before the reading that
/// sees the leap is lost, so the newest stamp there is older than it usually is at a reading: the stamps fall short of
/// their lead by more than the gap at which they step. Read before each send, every 40 ms, with units 33 ms apart.
TEST(AuSync, FollowsTheStampsStepWhenTheUnitBeforeTheLeapIsLost)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 3003;
    constexpr int64_t POLL = 3600;
    constexpr int64_t END = 2'700'000;
    for (auto const& [step, stampsAfter] :
         {std::pair<int64_t, int64_t>{608'596, 1'732}, {45'000, 1'732}, {180'000, 900}, {900'000, 2'500}}) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", the stamps' " << stampsAfter << " after");
        constexpr int64_t CLOCK_STEP_AT = 1'664'443;
        int64_t const lost = (CLOCK_STEP_AT + stampsAfter - 1) / DURATION * DURATION - DURATION;
        auto const stampAt = [&](int64_t made) {
            return made + LATENCY + (made >= CLOCK_STEP_AT + stampsAfter ? step : 0);
        };
        AuSync sync;
        std::vector<int64_t> left;
        std::vector<int64_t> made;
        int64_t next = 0;
        for (int64_t wall = 0; wall < END + 1'000'000; wall += POLL) {
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wall + (wall >= CLOCK_STEP_AT ? step : 0)));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                left.at(index) = wall;
            }
            for (; next <= wall && next < END; next += DURATION) {
                if (next == lost)
                    continue;
                ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                size_t const index = left.size();
                std::memcpy(data.data(), &index, sizeof(index));
                sync.InsertAccessUnit({data, ToPcr(stampAt(next)), {}});
                left.push_back(NEVER);
                made.push_back(next);
            }
        }
        for (size_t index = 0; index < left.size(); ++index) {
            ASSERT_GE(left[index], made[index] + LATENCY) << "early, unit " << index;
            ASSERT_LT(left[index], made[index] + LATENCY + POLL) << "late, unit " << index;
        }
    }
}

/// The stamps step forward, the clock follows them, and two readings later it steps forward again, before the stamps
/// do. The readings keep their pace across the first step, so the second is measured as a step too: every unit leaves
/// when the clock of its own line reaches it.
TEST(AuSync, MeasuresASecondStepSoonAfterTheFirst)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t STEP_AT = 900'000;
    for (auto const& [duration, poll, second] :
         {std::tuple<int64_t, int64_t, int64_t>{1502, 3600, 212'105}, {3600, 1800, 90'000}, {3003, 900, 27'000}}) {
        SCOPED_TRACE(testing::Message() << "duration " << duration << ", poll " << poll << ", second step " << second);
        int64_t const again = STEP_AT + 2 * poll;
        auto const stampAt = [&](int64_t made) {
            return made + LATENCY + (made >= STEP_AT - 50'000 ? 800'000 : 0) + (made >= again + 30'000 ? second : 0);
        };
        auto const clockAt = [&](int64_t wall) {
            return wall + (wall >= STEP_AT ? 800'000 : 0) + (wall >= again ? second : 0);
        };
        auto const left = Play(duration, poll, 1'800'000, stampAt, clockAt, [](int64_t) { return true; });
        for (size_t index = 0; index < left.size(); ++index) {
            int64_t const due = int64_t(index) * duration + LATENCY;
            ASSERT_GE(left[index], due) << "early, unit " << index;
            ASSERT_LT(left[index], due + poll) << "late, unit " << index;
        }
    }
}

/// The clock steps forward in a pause of the readings and runs up to 2,000 ppm fast, and the stamps follow it only
/// after four seconds or more, when the clock has gained on them by more than half a spacing.
TEST(AuSync, FollowsAStepOfTheStampsLongAfterThatOfAClockThatRunsFast)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 1502;
    constexpr int64_t PAUSE_AT = 918'382;
    constexpr int64_t PAUSE = 46'576;
    constexpr int64_t STEP_AT = PAUSE_AT + 10'936;
    for (auto const& [step, stampsAfter, ppm] : {std::tuple<int64_t, int64_t, int64_t>{9'997, 435'422, 1'976},
                                                 {148'368, 435'443, 1'982},
                                                 {52'670, 422'991, 1'500}}) {
        SCOPED_TRACE(testing::Message() << "step " << step << ", the stamps' " << stampsAfter << " after, drift "
                                        << ppm);
        auto const stampAt = [&](int64_t made) { return made + LATENCY + (made >= STEP_AT + stampsAfter ? step : 0); };
        auto const clockAt = [&](int64_t wall) { return wall + wall * ppm / 1'000'000 + (wall >= STEP_AT ? step : 0); };
        auto const reads = [](int64_t wall) { return wall < PAUSE_AT || wall >= PAUSE_AT + PAUSE; };
        auto const left = Play(DURATION, 900, 1'800'000, stampAt, clockAt, reads);
        for (size_t index = 0; index < left.size(); ++index) {
            // When the clock of the unit's own line, drift and all, reaches its stamp.
            int64_t const rate = 1'000'000 + ppm;
            int64_t const due = ((int64_t(index) * DURATION + LATENCY) * 1'000'000 + rate - 1) / rate;
            ASSERT_GE(left[index], due - 1) << "early, unit " << index;
            ASSERT_LT(left[index], std::max(due, PAUSE_AT + PAUSE) + PAUSE + 900) << "late, unit " << index;
        }
    }
}

/// The whole process stalls for 0.1 to 0.5 s: neither the sender nor the receiver runs. Then the sender inserts its
/// backlog, whose stamps run on without a leap, before or after the receiver's first reading. The clock did not step:
/// what fell due meanwhile leaves at that reading or, when the backlog comes after it, at the next, and the rest on
/// time.
TEST(AuSync, TakesAStallOfTheWholeProcessForNoStep)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t STALL_AT = 900'000;
    for (int64_t const stall : {7'032, 8'000, 9'000, 11'000, 18'000, 27'000, 45'000}) {
        for (auto const& [duration, poll] :
             {std::pair<int64_t, int64_t>{3600, 900}, {3600, 1800}, {1800, 3600}, {3003, 450}, {3754, 3600}}) {
            for (bool const readsFirst : {false, true}) {
                SCOPED_TRACE(testing::Message() << "stall " << stall << ", duration " << duration << ", poll " << poll
                                                << (readsFirst ? ", read first" : ", sent first"));
                auto const runs = [&](int64_t wall) { return wall < STALL_AT || wall >= STALL_AT + stall; };
                auto const left = Play(
                    duration, poll, 1'800'000, [](int64_t wall) { return wall + LATENCY; },
                    [](int64_t wall) { return wall; }, runs, runs, readsFirst);
                for (size_t index = 0; index < left.size(); ++index) {
                    int64_t const due = int64_t(index) * duration + LATENCY;
                    ASSERT_GE(left[index], due) << "early, unit " << index;
                    ASSERT_LT(left[index], std::max(due, STALL_AT + stall) + (readsFirst ? 2 : 1) * poll)
                        << "late, unit " << index;
                }
            }
        }
    }
}

/// The whole process stalls for a little more than two spacings, the receiver reads before the sender inserts its
/// backlog, and the unit after the backlog is lost: the stamps then fall behind the clock by about a spacing more than
/// after a stall alone, which is still no step of the clock. What fell due in the stall leaves by the second reading
/// after it, and the rest on time.
TEST(AuSync, TakesAStallOfTheWholeProcessForNoStepWhenAUnitAfterTheBacklogIsLost)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 3600;
    constexpr int64_t STALL_AT = 900'000 + 2'466;
    for (int64_t const stall : {8'000, 8'576, 9'500}) {
        for (int64_t const poll : {450, 900}) {
            SCOPED_TRACE(testing::Message() << "stall " << stall << ", poll " << poll);
            int64_t const resumed = (STALL_AT + stall + poll - 1) / poll * poll;
            int64_t const lost = (resumed + DURATION - 1) / DURATION; // The first unit made after the stall.
            auto const runs = [&](int64_t wall) { return wall < STALL_AT || wall >= STALL_AT + stall; };
            AuSync sync;
            int64_t next = 0;
            for (int64_t wall = 0; wall < 1'800'000; wall += poll) {
                if (!runs(wall))
                    continue;
                for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wall));) {
                    int64_t const due = int64_t(unit.GetPts().GetBase());
                    ASSERT_GE(wall, due) << "early, unit " << due / DURATION;
                    ASSERT_LT(wall, std::max(due, STALL_AT + stall) + 2 * poll) << "late, unit " << due / DURATION;
                }
                for (; next <= wall; next += DURATION)
                    if (next / DURATION != lost)
                        Insert(sync, next + LATENCY);
            }
        }
    }
}

/// The whole process stalls for five spacings, the receiver reads before the sender inserts its backlog, and the last
/// one or two units of the backlog are lost. Until more come, the gap may be where the stamps followed a step of the
/// clock in the stall; the unit after it leads the clock as usual, which bounds that step by the stamps' own: the units
/// before the gap wait for no more than it, the run lost and a spacing, and not for the whole stall.
TEST(AuSync, TakesAStepOfTheClockForNoLongerThanTheStampsWhenTheBacklogEndsInALoss)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 3600;
    constexpr int64_t POLL = 450;
    constexpr int64_t STALL_AT = 1'329'722;
    for (int64_t const stall : {18'385, 25'000, 40'000}) {
        for (int64_t const run : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "stall " << stall << ", " << run << " lost");
            int64_t const resumed = (STALL_AT + stall + POLL - 1) / POLL * POLL;
            int64_t const last = resumed / DURATION; // The last unit made in the stall.
            auto const runs = [&](int64_t wall) { return wall < STALL_AT || wall >= STALL_AT + stall; };
            AuSync sync;
            int64_t next = 0;
            for (int64_t wall = 0; wall < 1'800'000; wall += POLL) {
                if (!runs(wall))
                    continue;
                for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wall));) {
                    int64_t const due = int64_t(unit.GetPts().GetBase());
                    ASSERT_GE(wall, due) << "early, unit " << due / DURATION;
                    ASSERT_LT(wall, std::max(due, STALL_AT + stall) + (run + 2) * DURATION + 2 * POLL)
                        << "late, unit " << due / DURATION;
                }
                for (; next <= wall; next += DURATION)
                    if (next / DURATION <= last - run || next / DURATION > last)
                        Insert(sync, next + LATENCY);
            }
        }
    }
}

/// The clock steps forward by 2 s and the stamps never follow. The units go on leaving by the stamps' own line for
/// five seconds of the clock; from then on the clock says they are late, and they leave as they come.
TEST(AuSync, TimesTheUnitsByTheClockOnceTheStampsFailToFollowIt)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t POLL = 900;
    constexpr int64_t STEP_AT = 900'000;
    constexpr int64_t GIVE_UP_AT = STEP_AT + int64_t{AuSync::MAX_SYNC_DELTA};
    auto const left = Play(
        3600, POLL, 2'700'000, [](int64_t wall) { return wall + LATENCY; },
        [](int64_t wall) { return wall + (wall >= STEP_AT ? 180'000 : 0); }, [](int64_t) { return true; });
    for (size_t index = 0; index < left.size(); ++index) {
        int64_t const inserted = int64_t(index) * 3600;
        ASSERT_NE(left[index], NEVER) << "lost, unit " << index;
        if (inserted < GIVE_UP_AT) {
            ASSERT_GE(left[index], inserted + LATENCY) << "early, unit " << index;
            ASSERT_LT(left[index], inserted + LATENCY + POLL) << "late, unit " << index;
        } else if (inserted >= GIVE_UP_AT + LATENCY) {
            ASSERT_LT(left[index], inserted + POLL) << "held, unit " << index;
        }
    }
}

/// Units whose stamps run far ahead of their line, and after which the stamps come back to it: a unit of another stream
/// (the 2^33 wrap makes one 13 hours ahead of the clock as often as behind), several in a row, or one whose PTS took a
/// bit error. Each costs only itself: it leaves untimed, in its place, and every other unit on time.
TEST(AuSync, LetsAUnitWhoseStampRunsAheadOfItsLineCostOnlyItself)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 3600;
    constexpr int64_t POLL = 900;
    constexpr size_t AT = 250;
    struct {
        char const* what;
        std::vector<int64_t> offsets; ///< Of the damaged stamps from the unit's own.
        bool replaces;                ///< The damaged unit takes the place of one of the stream.
        bool lags = false;            ///< The reading before it lags, and may be a step back until the next.
    } const cases[] = {
        {"one of another stream, 10 s ahead", {900'000}, false},
        {"one of another stream, 13 h ahead", {(int64_t{1} << 32) - 90'000}, false},
        {"one of another stream, 10 s ahead, after a reading that lags", {900'000}, false, true},
        {"three of another stream, 2 h ahead", {648'000'000, 648'003'600, 648'007'200}, false},
        {"a bit error, 0.73 s ahead", {int64_t{1} << 16}, true},
        {"a bit error, 186 s ahead", {int64_t{1} << 24}, true},
        {"a bit error in the top bit, half the circle away", {int64_t{1} << 32}, true},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.what);
        AuSync sync;
        LogCapture log;
        struct Sent_t {
            int64_t made, pts;
            bool damaged;
        };
        std::vector<Sent_t> sent;
        for (int64_t made = 0; made < 1'800'000; made += DURATION) {
            size_t const index = size_t(made / DURATION);
            if (index == AT)
                for (int64_t const offset : test.offsets)
                    sent.push_back({made, made + LATENCY + offset, true});
            if (index != AT || !test.replaces)
                sent.push_back({made, made + LATENCY, false});
        }
        std::vector<int64_t> left(sent.size(), NEVER);
        std::vector<bool> timed(sent.size());
        size_t next = 0;
        size_t handed = 0;
        for (int64_t wall = 0; wall < 2'700'000; wall += POLL) {
            for (; next < sent.size() && sent[next].made <= wall; ++next) {
                ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                std::memcpy(data.data(), &next, sizeof(next));
                sync.InsertAccessUnit({data, ToPcr(sent[next].pts % int64_t{Pcr::BASE_RANGE}), {}});
            }
            int64_t const lag = test.lags && wall == int64_t{AT} * DURATION - POLL ? 1'800 : 0;
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wall - lag));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                ASSERT_EQ(index, handed++) << "out of order at " << wall;
                left[index] = wall;
                timed[index] = unit.GetPts().IsValid();
            }
        }
        ASSERT_EQ(handed, sent.size());
        for (size_t index = 0; index < sent.size(); ++index) {
            EXPECT_EQ(timed[index], !sent[index].damaged) << "unit " << index;
            if (sent[index].damaged)
                continue;
            ASSERT_GE(left[index], sent[index].made + LATENCY) << "early, unit " << index;
            ASSERT_LT(left[index], sent[index].made + LATENCY + POLL) << "late, unit " << index;
        }
        EXPECT_EQ(log.Count("ran ahead of its line"), test.offsets.size());
        // Half the circle away, the stamp lies behind the one before it as well, and begins a line of its own.
        EXPECT_EQ(log.Contains("Going backwards"), test.offsets.front() == int64_t{1} << 32);
    }
}

/// A producer, two consumers that read a clock which the producer drives, and a thread that clears the queue now and
/// then, all at once. Every unit leaves once at most, each consumer gets them in order, and the sanitizers judge the
/// locking.
TEST(AuSync, ServesAProducerAndTwoConsumersAtOnce)
{
    constexpr size_t UNITS = 20'000;
    constexpr int64_t LATENCY = 135'000;
    AuSync sync;
    std::atomic<int64_t> clock{0};
    std::atomic<bool> done{false};
    std::vector<std::atomic<int>> times(UNITS);
    auto const consume = [&] {
        size_t last = 0;
        bool any = false;
        for (bool more = true; more;) {
            more = !done.load();
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(clock.load()));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                EXPECT_TRUE(!any || index > last) << index << " after " << last;
                any = true;
                last = index;
                times[index].fetch_add(1);
            }
        }
    };
    std::thread first(consume);
    std::thread second(consume);
    std::thread clearing([&] {
        for (int64_t at = 90'000; at < int64_t{UNITS} * 360; at += 900'000) {
            while (clock.load() < at)
                std::this_thread::yield();
            sync.Clear();
        }
    });
    for (size_t index = 0; index < UNITS; ++index) {
        ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
        std::memcpy(data.data(), &index, sizeof(index));
        sync.InsertAccessUnit({data, ToPcr(int64_t(index) * 360 + LATENCY), {}});
        clock.store(int64_t(index) * 360);
    }
    clock.store(int64_t{UNITS} * 360 + LATENCY);
    clearing.join();
    done.store(true);
    first.join();
    second.join();
    AccessUnit unit;
    EXPECT_FALSE(sync.GetAccessUnit(unit, ToPcr(clock.load())));
    EXPECT_LE(*std::ranges::max_element(times, {}, [](std::atomic<int> const& count) { return count.load(); }), 1);
}

/// The clock steps forward 0.1 s before the stamps do, and meanwhile a copy of a unit queued earlier comes again, or a
/// unit comes after those made after it. Its stamp steps back, but the stamps after it go on from the unit before it:
/// that was no step of the stamps, which the clock's step still awaits. Every unit leaves when the clock of its own
/// line reaches it, and the late one at once.
TEST(AuSync, TakesACopyOrALateUnitForNoStepOfTheStamps)
{
    constexpr int64_t LATENCY = 135'000;
    constexpr int64_t DURATION = 3600;
    constexpr int64_t POLL = 900;
    constexpr int64_t STEP = 180'000;
    constexpr int64_t STEP_AT = 900'000;
    constexpr int64_t CLOCK_STEP_AT = STEP_AT - 9'000;
    for (auto const& [copy, late] : {std::pair<size_t, size_t>{0, 3}, {5, 10}, {1, 0}, {3, 0}}) {
        SCOPED_TRACE(testing::Message() << (copy != 0 ? "a copy, " : "a unit late by ") << (copy + late) << " units");
        // Made just after the clock stepped: the unit made `copy + late` units before it comes again, or instead.
        size_t const at = size_t(CLOCK_STEP_AT / DURATION) + 1;
        std::vector<std::pair<int64_t, size_t>> sent; // (when inserted, unit)
        for (size_t unit = 0; unit * DURATION < 1'800'000; ++unit) {
            if (late != 0 && unit + late == at)
                continue;
            sent.emplace_back(int64_t(unit) * DURATION, unit);
            if (unit == at)
                sent.emplace_back(int64_t(unit) * DURATION, unit - copy - late);
        }
        auto const stampOf = [&](size_t unit) {
            int64_t const made = int64_t(unit) * DURATION;
            return made + LATENCY + (made >= STEP_AT ? STEP : 0);
        };
        AuSync sync;
        std::vector<int64_t> left(sent.size(), NEVER);
        size_t next = 0;
        size_t handed = 0;
        for (int64_t wall = 0; wall < 2'700'000; wall += POLL) {
            for (; next < sent.size() && sent[next].first <= wall; ++next) {
                ByteSlice const data = ByteSlice::Filled(sizeof(size_t), 0);
                std::memcpy(data.data(), &next, sizeof(next));
                sync.InsertAccessUnit({data, ToPcr(stampOf(sent[next].second)), {}});
            }
            for (AccessUnit unit; sync.GetAccessUnit(unit, ToPcr(wall + (wall >= CLOCK_STEP_AT ? STEP : 0)));) {
                size_t index = 0;
                std::memcpy(&index, unit.GetData().data(), sizeof(index));
                ASSERT_EQ(index, handed++) << "out of order at " << wall;
                left[index] = wall;
            }
        }
        ASSERT_EQ(handed, sent.size());
        // A unit leaves in its place in the queue: no earlier than it came, and than the unit before it.
        int64_t due = 0;
        for (size_t index = 0; index < sent.size(); ++index) {
            due = std::max({int64_t(sent[index].second) * DURATION + LATENCY, sent[index].first, due});
            ASSERT_GE(left[index], due) << "early, unit " << index;
            ASSERT_LT(left[index], due + POLL) << "late, unit " << index;
        }
    }
}

} // namespace
} // namespace Vyr::Test
