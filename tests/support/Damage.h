#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

// A seeded damager: which packets of a sequence are lost, the same for the same seed.

namespace Vyr::Test {

/// Each of `count` packets is lost with the chance `rate`.
std::set<size_t> RandomLosses(size_t count, double rate, uint32_t seed);
/// `bursts` runs of `length` packets each, at places that neither overlap nor touch.
std::set<size_t> BurstLosses(size_t count, size_t length, size_t bursts, uint32_t seed);
/// One of the positions of each group, chosen at random.
std::set<size_t> OneOfEach(std::vector<std::vector<size_t>> const& groups, uint32_t seed);

template <typename Packet>
std::vector<Packet> WithoutLosses(std::vector<Packet> const& packets, std::set<size_t> const& lost)
{
    std::vector<Packet> kept;
    for (size_t i = 0; i < packets.size(); ++i)
        if (!lost.contains(i))
            kept.push_back(packets[i]);
    return kept;
}

} // namespace Vyr::Test
