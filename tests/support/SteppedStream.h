#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace Vyr::Test {

/// One piece of a stream as it arrives: which piece of the source it is, its time in 27 MHz ticks, and whether the
/// stream owes it. A copy, or a piece that comes after later ones, is not owed.
struct Arrival_t {
    uint64_t piece;
    double pts;
    bool isOwed;
};

/// How often each impairment is drawn, in percent of the arrivals.
struct Impairments_t {
    int loss = 6;
    int copy = 3;           ///< At once.
    int lateCopy = 2;       ///< Of a piece up to 20 before, and at times up to 60, or from before a step back.
    int late = 2;           ///< A piece that comes 1 to 20 places after its own.
    int lateRun = 1;        ///< 2 to 5 pieces that come together, 1 to 8 pieces after their own places.
    int ahead = 2;          ///< A step of the times ahead, within a second or further.
    int back = 2;           ///< A step back.
    bool nearSteps = false; ///< Late pieces cross a step back, and copies and late pieces come next to it.
};

/// A stream of at least `count` owed pieces, piece n at `timeOf(n)` ticks on its current time line and lasting until
/// piece n + 1, with losses (runs of 1 to 4, at times up to 40), copies, late pieces and runs, and steps of its times:
/// ahead, under a second and up to 11 seconds (a restart), and back, within the last piece, into one of the last second
/// off its times (1 ms to a second), and 1 to 11 seconds (a restart). A step either way lands off the times of the
/// pieces of about the last second, on any time line. A step back lands on what was owed, never in a gap that a loss
/// left, no late piece crosses it and no copy or late piece comes next to it (unless `nearSteps`), a copy of a piece
/// from before it comes within a second, and a late run follows a piece that came: there the times alone cannot tell a
/// copy, a late run and a step apart. The last piece is owed, and goes on from the one before.
std::vector<Arrival_t> ArriveImpaired(size_t count, std::mt19937& random, std::function<double(uint64_t)> const& timeOf,
                                      Impairments_t const& odds = {});

/// The same, for pieces `length` ticks long.
inline std::vector<Arrival_t> ArriveImpaired(double length, size_t count, std::mt19937& random,
                                             Impairments_t const& odds = {})
{
    return ArriveImpaired(count, random, [length](uint64_t piece) { return double(piece) * length; }, odds);
}

/// The owed pieces, in order.
std::vector<Arrival_t> Owed(std::vector<Arrival_t> const& arrivals);

} // namespace Vyr::Test
