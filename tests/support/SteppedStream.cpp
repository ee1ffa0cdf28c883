#include "support/SteppedStream.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Vyr::Test {

std::vector<Arrival_t> ArriveImpaired(size_t count, std::mt19937& random, std::function<double(uint64_t)> const& timeOf,
                                      Impairments_t const& odds)
{
    constexpr double SECOND = 27e6;
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_real_distribution<double> part(0.1, 0.9);
    std::uniform_real_distribution<double> seconds(1, 11);
    std::vector<Arrival_t> arrivals;
    std::vector<Arrival_t> owed;                         // since the last step back
    std::vector<Arrival_t> before;                       // the owed pieces before it
    std::vector<Arrival_t> recent;                       // the latest owed pieces, on any time line
    std::vector<std::pair<size_t, Arrival_t>> displaced; // by the count of owed pieces after which it comes
    double offset = 0;                                   // of the time line
    uint64_t piece = 0;
    size_t owedCount = 0;
    bool isPlain = false;       // the next piece comes as it is
    std::vector<Arrival_t> run; // late, to come together after `runAfter` owed pieces, which come as they are
    size_t runAfter = 0;
    while (owedCount < count || isPlain || !run.empty()) {
        int roll = std::exchange(isPlain, false) || !run.empty() ? 100 : percent(random);
        auto const drawn = [&roll](int odds) { return (roll -= odds) < 0; };
        if (drawn(odds.loss)) {
            piece += 1 + random() % (random() % 4 == 0 ? 40 : 4);
            continue;
        }
        if (drawn(odds.copy) && !owed.empty()) {
            arrivals.push_back({owed.back().piece, owed.back().pts, false});
            continue;
        }
        if (drawn(odds.lateCopy) && owed.size() > 1) {
            // Within a second of a step back, at times of a piece from before it.
            bool const isFromBefore =
                !before.empty() && timeOf(piece) + offset - owed.front().pts < 0.8 * SECOND && random() % 2 == 0;
            std::vector<Arrival_t> const& from = isFromBefore ? before : owed;
            size_t const back = random() % std::min<size_t>(from.size(), random() % 4 == 0 ? 60 : 20);
            Arrival_t const& copied = from[from.size() - 1 - back];
            arrivals.push_back({copied.piece, copied.pts, false});
            isPlain = true;
            continue;
        }
        if (drawn(odds.late)) {
            displaced.emplace_back(owedCount + 1 + random() % 20, Arrival_t{piece, timeOf(piece) + offset, false});
            ++piece;
            continue;
        }
        if (drawn(odds.lateRun) && !owed.empty() && owed.back().piece + 1 == piece) {
            for (uint64_t const end = piece + 2 + random() % 4; piece < end; ++piece)
                run.push_back({piece, timeOf(piece) + offset, false});
            runAfter = owedCount + 1 + random() % 8;
            continue;
        }
        auto const spanOf = [&](Arrival_t const& arrival) { return timeOf(arrival.piece + 1) - timeOf(arrival.piece); };
        // Whether a time lies on that of a piece given out in about the last second, on any time line.
        auto const isGivenOut = [&](double pts) {
            double span = 0;
            for (auto given = recent.rbegin(); given != recent.rend() && span < 1.2 * SECOND; ++given) {
                if (std::abs(pts - given->pts) < 0.03 * spanOf(*given))
                    return true;
                span += spanOf(*given);
            }
            return false;
        };
        if (drawn(odds.ahead)) {
            double step = 0;
            for (int draw = 0; draw == 0 || (draw < 16 && isGivenOut(timeOf(piece) + offset + step)); ++draw)
                step = random() % 2 == 0 ? part(random) * SECOND : seconds(random) * SECOND;
            offset += step;
        } else if (drawn(odds.back) && !owed.empty()) {
            double const end = owed.back().pts + spanOf(owed.back());
            int const kind = int(random() % 3);
            // Off the times of the pieces that came in the last second, on this time line and the one before.
            auto const repeatsTimes = [&](double pts) {
                auto const near = [&](Arrival_t const& arrival) {
                    return std::abs(pts - arrival.pts) < 0.03 * spanOf(arrival);
                };
                return std::ranges::any_of(owed, near) || std::ranges::any_of(before, near) || isGivenOut(pts);
            };
            double pts = 0;
            for (int draw = 0; draw == 0 || (kind != 2 && draw < 16 && repeatsTimes(pts)); ++draw) {
                pts = end - part(random) * spanOf(owed.back()); // within the last piece
                if (kind == 1) {
                    // Into an owed piece of the last second.
                    size_t first = owed.size() - 1;
                    while (first != 0 && end - owed[first - 1].pts < 0.9 * SECOND)
                        --first;
                    Arrival_t const& onto = owed[first + random() % (owed.size() - first)];
                    pts = onto.pts + part(random) * spanOf(onto);
                } else if (kind == 2) {
                    pts = end - seconds(random) * SECOND;
                }
            }
            offset = pts - timeOf(piece);
            // Those of its last second.
            before.clear();
            std::ranges::copy_if(owed, std::back_inserter(before),
                                 [&](Arrival_t const& arrival) { return end - arrival.pts < 0.9 * SECOND; });
            owed.clear();
            if (!odds.nearSteps) {
                displaced.clear();
                isPlain = true;
            }
        }
        Arrival_t const arrival{piece, timeOf(piece) + offset, true};
        ++piece;
        arrivals.push_back(arrival);
        owed.push_back(arrival);
        recent.push_back(arrival);
        if (recent.size() > 1000)
            recent.erase(recent.begin(), recent.begin() + 500);
        ++owedCount;
        if (!run.empty() && owedCount >= runAfter) {
            arrivals.insert(arrivals.end(), run.begin(), run.end());
            run.clear();
            isPlain = true;
            continue;
        }
        // One late piece at a time, and none next to another impairment.
        auto const due = std::ranges::find_if(displaced, [&](auto const& item) { return item.first <= owedCount; });
        if (!isPlain && due != displaced.end()) {
            arrivals.push_back(due->second);
            displaced.erase(due);
            isPlain = true;
        }
    }
    return arrivals;
}

std::vector<Arrival_t> Owed(std::vector<Arrival_t> const& arrivals)
{
    std::vector<Arrival_t> owed;
    std::ranges::copy_if(arrivals, std::back_inserter(owed), [](Arrival_t const& arrival) { return arrival.isOwed; });
    return owed;
}

} // namespace Vyr::Test
