#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

namespace Vyr::Bench {

/// Counts the heap allocations (malloc and its kin, and so operator new) that all threads make during its life.
///
///     AllocationCounter const allocations;
///     for (auto _ : state)
///         ...
///     allocations.Report(state);
class AllocationCounter {
public:
    AllocationCounter();

    uint64_t Count() const;
    /// Adds the column "allocs": allocations per iteration.
    void Report(benchmark::State& state) const;

private:
    uint64_t m_Start;
};

} // namespace Vyr::Bench
