#pragma once

#include <atomic>
#include <cstdint>

namespace Vyr {

inline uint64_t ReadCounter(std::atomic<uint64_t>& counter, bool clear)
{
    return clear ? counter.exchange(0) : counter.load();
}

} // namespace Vyr
