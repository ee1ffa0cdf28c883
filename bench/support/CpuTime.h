#pragma once

#include <ctime>

namespace Vyr::Bench {

inline double CpuSeconds(clockid_t clock)
{
    timespec time;
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

/// What the process has used without the calling thread, which plays the far end.
inline double OtherThreadsCpuSeconds()
{
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

} // namespace Vyr::Bench
