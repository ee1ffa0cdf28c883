#pragma once

#include <qen/Time.h>
#include <qen/Uncopyable.h>

#include <atomic>

namespace Vyr::Test {

/// Replaces the toolkit's clocks for as long as it lives. Declare it before the objects under test.
///
/// It starts at the real time, rounded up to a second, so that events posted before it keep their distance.
class FakeClock : Qen::CUncopyable {
public:
    enum class Mode_e {
        /// Time moves only in Advance.
        Manual,
        /// A sleep or timed wait on any thread also moves the time straight to its deadline.
        JumpOnWait,
    };

    explicit FakeClock(Mode_e mode = Mode_e::Manual)
    {
        uint64_t const start = (Qen::Time::GetTicks1M() / 1'000'000 + 1) * 1'000'000;
        s_Clock.now = start;
        s_Clock.wallClockOffset = Qen::Time::GetWallClock() - start;
        s_Clock.mode = mode;
        s_Clock.lastDeadline = 0;
        Qen::Time::SetClock(&s_Clock);
    }

    ~FakeClock() { Qen::Time::SetClock(nullptr); }

    void Advance(uint64_t milliseconds) { AdvanceMicroseconds(milliseconds * 1000); }
    void AdvanceMicroseconds(uint64_t microseconds) { s_Clock.now += microseconds; }
    void SetWallClock(uint64_t microseconds) { s_Clock.wallClockOffset = microseconds - s_Clock.now; }

    /// True when some thread has begun a timed wait that is not over: wait for this before advancing past it.
    bool IsAwaited() const { return s_Clock.lastDeadline > s_Clock.now; }

private:
    struct Clock_t final : Qen::Time::IClock {
        uint64_t GetNanoseconds() override { return now * 1000; }
        uint64_t GetWallClock() override { return now + wallClockOffset; }
        void OnWait(uint64_t deadline) override
        {
            lastDeadline = deadline;
            if (mode == Mode_e::JumpOnWait)
                for (uint64_t seen = now; seen < deadline && !now.compare_exchange_weak(seen, deadline);) {
                }
        }

        std::atomic<uint64_t> now;
        std::atomic<uint64_t> wallClockOffset;
        std::atomic<uint64_t> lastDeadline;
        std::atomic<Mode_e> mode;
    };

    // Never destroyed: the process-wide threads may still be reading it when a test ends.
    static inline Clock_t& s_Clock = *new Clock_t;
};

} // namespace Vyr::Test
