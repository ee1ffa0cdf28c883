#include <vyr/foundation/time/TimeLine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace Vyr::Test {
namespace {

/// Pictures at 25 a second, from a time far from the wrap.
constexpr double LENGTH = 27e6 / 25;
constexpr double ORIGIN = 1e12;

struct Arrival_t {
    std::string name;
    double at;         ///< Start, in pieces from the origin.
    double length = 1; ///< In pieces.
};

/// The names of what the line takes, in order, from the pieces arriving in `arrivals`.
std::vector<std::string> Taken(std::vector<Arrival_t> const& arrivals)
{
    PieceLine<std::string> line;
    std::vector<std::string> taken;
    for (Arrival_t const& arrival : arrivals) {
        auto const pts = uint64_t(ORIGIN + arrival.at * LENGTH);
        auto const end = uint64_t(ORIGIN + (arrival.at + arrival.length) * LENGTH);
        line.Put(arrival.name, {Pcr(pts), Pcr(end), TimeLine::ToleranceOf(0)},
                 [&](std::string const& name) { taken.push_back(name); });
    }
    return taken;
}

/// Pieces `name``first` to `name``last` of a line that begins at `from`, each `length` long, without those `lost`.
std::vector<Arrival_t> Line(char const* name, double from, int first, int last, std::vector<int> const& lost = {},
                            double length = 1)
{
    std::vector<Arrival_t> line;
    for (int index = first; index <= last; ++index)
        if (std::ranges::find(lost, index) == lost.end())
            line.push_back({name + std::to_string(index), from + index * length, length});
    return line;
}

std::vector<Arrival_t> Joined(std::initializer_list<std::vector<Arrival_t>> parts)
{
    std::vector<Arrival_t> joined;
    for (auto const& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

TEST(TimeLine, APieceFromBeforeAStepCostsOnlyItselfOnEitherSideOfIt)
{
    struct Case_t {
        char const* name;
        std::vector<Arrival_t> arrivals;
    };
    // Line a steps to line b; what comes from a after the step is late, or a copy, and owed nothing. A name without a
    // space is one the line takes.
    Case_t const cases[] = {
        {"late, between a restart and the piece that tells it",
         Joined({Line("a", 0, 0, 29, {27}), Line("b", -500.3, 0, 0), {{"late a27", 27}}, Line("b", -500.3, 1, 5)})},
        {"a copy, between a restart and the piece that tells it",
         Joined({Line("a", 0, 0, 29), Line("b", -500.3, 0, 0), {{"copy a29", 29}}, Line("b", -500.3, 1, 5)})},
        {"late, ahead of a line that stepped back into the last second",
         Joined({Line("a", 0, 0, 29, {25}), Line("b", 20.4, 0, 3), {{"late a25", 25}}, Line("b", 20.4, 4, 12)})},
        {"a copy of a restart's first piece, before the piece that tells it",
         Joined({Line("a", 0, 0, 29), Line("b", -500.3, 0, 0), {{"copy b0", -500.3}}, Line("b", -500.3, 1, 5)})},
        {"late, after the last piece before a restart",
         Joined({Line("a", 0, 0, 28), Line("b", -500.3, 0, 2), {{"late a29", 29}}, Line("b", -500.3, 3, 6)})},
        {"late, after a restart that then leapt ahead by more than a second", Joined({Line("a", 0, 0, 29, {27}),
                                                                                      Line("b", -500.3, 0, 3),
                                                                                      Line("b", -470.3, 4, 8),
                                                                                      {{"late a27", 27}},
                                                                                      Line("b", -470.3, 9, 12)})},
        {"late, across a step back within the latest piece",
         Joined({Line("a", 0, 0, 29, {29}), Line("b", 28.5, 0, 1), {{"late a29", 29}}, Line("b", 28.5, 2, 6)})},
        {"late from a gap of two lost, ahead of a line that restarted",
         Joined({Line("a", 0, 0, 29, {25, 26}), Line("b", -500.3, 0, 3), {{"late a26", 26}}, Line("b", -500.3, 4, 8)})},
        {"late into a gap of one, ahead of a line two restarts on", Joined({Line("a", 0, 0, 29, {20}),
                                                                            Line("b", -500.3, 0, 9),
                                                                            Line("c", -800.6, 0, 3),
                                                                            {{"late a20", 20}},
                                                                            Line("c", -800.6, 4, 8)})},
        // The middle one of three lost lies off every piece remembered: the line takes it as a leap ahead, and then
        // a copy of a piece it gave out before the restart changes nothing.
        {"a copy from before a restart, after a late piece that the line took",
         Joined({Line("a", 0, 0, 29, {25, 26, 27}),
                 Line("b", -500.3, 0, 3),
                 {{"taken-a26", 26}},
                 Line("b", -500.3, 4, 4),
                 {{"copy a23", 23}, {"copy b2", -498.3}},
                 Line("b", -500.3, 5, 8)})},
        {"none: a step back in shorter pieces, some ending or beginning where one before it did",
         Joined({Line("a", 0, 0, 29), Line("b", 20.25, 0, 20, {}, 0.75)})},
        // 2 ms pieces, more than the line remembers in a second, over many turns of what it keeps.
        {"late, a copy, and either after a step back, among pieces too many to remember a second of",
         Joined({Line("a", 0, 0, 2999, {2990, 2996}, 0.05),
                 {{"late a2990", 149.5, 0.05}, {"copy a2999", 149.95, 0.05}, {"copy a2650", 132.5, 0.05}},
                 Line("b", 120.01, 0, 3, {}, 0.05),
                 {{"late a2996", 149.8, 0.05}, {"copy a2998", 149.9, 0.05}},
                 Line("b", 120.01, 4, 1999, {}, 0.05)})},
    };
    for (Case_t const& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> owed;
        for (Arrival_t const& arrival : test.arrivals)
            if (arrival.name.find(' ') == std::string::npos)
                owed.push_back(arrival.name);
        EXPECT_EQ(Taken(test.arrivals), owed);
    }
}

} // namespace
} // namespace Vyr::Test
