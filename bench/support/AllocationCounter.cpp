/*
 * Replaces the C allocation functions of the process with ones that raise a global counter and
 * pass the request to glibc's own entry points. An AllocationCounter notes the counter when it is
 * made and later reports the difference per iteration. The blocks still come from glibc's heap, so
 * free needs no replacement.
 */
#include "bench/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

// Initialized at compile time, so it is ready for allocations made before any constructor has run.
std::atomic<uint64_t> allocations;

void* Counted(void* block)
{
    // Relaxed order is enough, as no other data is published through the counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

} // namespace

// The program's definitions take the place of glibc's in every library of the process.
// NOLINTBEGIN(bugprone-reserved-identifier)
#pragma GCC visibility push(default)
extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept
{
    return Counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) noexcept
{
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) noexcept
{
    return Counted(__libc_realloc(block, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, size_t alignment, size_t size) noexcept
{
    *block = aligned_alloc(alignment, size);
    return *block ? 0 : ENOMEM;
}
}
#pragma GCC visibility pop
// NOLINTEND(bugprone-reserved-identifier)

namespace Vyr::Bench {

AllocationCounter::AllocationCounter() : m_Start(allocations) {}

uint64_t AllocationCounter::Count() const
{
    return allocations - m_Start;
}

void AllocationCounter::Report(benchmark::State& state) const
{
    auto const count = static_cast<double>(Count());
    state.counters["allocs"] = benchmark::Counter(count, benchmark::Counter::kAvgIterations);
}

} // namespace Vyr::Bench
