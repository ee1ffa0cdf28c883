#pragma once

#include "bench/support/AllocationCounter.h"

#include <vyr/es/core/Fragment.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace Vyr::Bench {

constexpr size_t PIECE_SIZE = 184;

/// Cuts a stream as a transport stream would.
inline std::vector<Fragment> CutIntoPieces(ByteSlice const& stream)
{
    std::vector<Fragment> result;
    for (size_t position = 0; position < stream.size(); position += PIECE_SIZE)
        result.emplace_back(stream.Sub(position, PIECE_SIZE), Pcr(), 0);
    return result;
}

/// Puts every piece once per iteration and reports the throughput.
template <typename Put>
void PutPieces(benchmark::State& state, std::vector<Fragment> const& fragments, Put put)
{
    AllocationCounter const allocations;
    for (auto _ : state) {
        for (Fragment const& fragment : fragments)
            put(fragment);
    }
    allocations.Report(state);
    state.counters["bit/s"] = {8.0 * PIECE_SIZE * fragments.size(), benchmark::Counter::kIsIterationInvariantRate};
}

} // namespace Vyr::Bench
