#include "support/SteppedStream.h"

#include <vyr/foundation/time/TimeLine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace Vyr::Test {
namespace {

/// Streams of pictures at 25 a second and of 1,024-sample sounds whose late pieces cross steps back, with copies and
/// late pieces next to the steps, copies from before a step among the pieces after it, and steps in a row. There the
/// times alone cannot always tell a late piece from a step (a late piece from two lines back, or from a gap of three
/// lost, ahead of the line, is taken as a leap ahead; a step of two in a row costs its first piece), but whatever the
/// line makes of them, no piece is given out twice: a copy changes nothing.
TEST(TimeLineSearch, NextToStepsNoPieceIsGivenOutTwice)
{
    constexpr int SEEDS = 1000;
    int differ = 0;
    for (int seed = 0; seed < SEEDS; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Impairments_t odds;
        odds.nearSteps = true;
        double const length = seed % 2 != 0 ? 27e6 / 25 : 1024 * 562.5;
        std::vector<Arrival_t> const arrivals = ArriveImpaired(length, 300, random, odds);
        PieceLine<size_t> line;
        std::vector<size_t> taken;
        for (size_t index = 0; index < arrivals.size(); ++index) {
            auto const pts = uint64_t(1e12 + arrivals[index].pts);
            line.Put(index, {Pcr(pts), Pcr(pts + uint64_t(length)), TimeLine::ToleranceOf(0)},
                     [&](size_t const& one) { taken.push_back(one); });
        }
        std::vector<uint64_t> pieces;
        for (size_t const index : taken)
            pieces.push_back(arrivals[index].piece);
        std::ranges::sort(pieces);
        ASSERT_EQ(std::ranges::adjacent_find(pieces), pieces.end()) << "piece given out twice";
        std::vector<size_t> owed;
        for (size_t index = 0; index < arrivals.size(); ++index)
            if (arrivals[index].isOwed)
                owed.push_back(index);
        differ += taken != owed ? 1 : 0;
    }
    // What the times cannot tell stays rare.
    EXPECT_LT(differ, SEEDS / 5);
}

} // namespace
} // namespace Vyr::Test
