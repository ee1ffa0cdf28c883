/*
 * Chooses the positions of lost packets from a seed, singly, in bursts or one per group, each call
 * with an engine of its own.
 */
#include "support/Damage.h"

#include <random>

namespace Vyr::Test {

std::set<size_t> RandomLosses(size_t count, double rate, uint32_t seed)
{
    std::mt19937 random(seed);
    std::set<size_t> lost;
    for (size_t i = 0; i < count; ++i)
        if (random() < rate * std::mt19937::max())
            lost.insert(i);
    return lost;
}

std::set<size_t> BurstLosses(size_t count, size_t length, size_t bursts, uint32_t seed)
{
    std::mt19937 random(seed);
    std::set<size_t> lost;
    // Crowded sequences can get fewer bursts than asked for, as the tries are limited; `count`
    // must exceed `length` for any.
    for (size_t tries = 0; bursts > 0 && count > length && tries < 1000 * bursts; ++tries) {
        size_t const start = random() % (count - length);
        // Looks for a loss from one before the burst to one after it: length 3 at 10 needs 9 to 13
        // free.
        auto const near = lost.lower_bound(start == 0 ? 0 : start - 1);
        if (near != lost.end() && *near <= start + length)
            continue;
        for (size_t i = start; i < start + length; ++i)
            lost.insert(i);
        --bursts;
    }
    return lost;
}

std::set<size_t> OneOfEach(std::vector<std::vector<size_t>> const& groups, uint32_t seed)
{
    std::mt19937 random(seed);
    std::set<size_t> lost;
    for (auto const& group : groups)
        if (!group.empty())
            lost.insert(group[random() % group.size()]);
    return lost;
}

} // namespace Vyr::Test
