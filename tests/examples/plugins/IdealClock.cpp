// Preloaded into a host, this makes its timing independent of the machine's load.

#include <qen/Time.h>

#include <algorithm>

namespace {

/// Each thread has a time of its own, which moves only while it watches the clock or waits, and then at once.
/// So no thread is ever late, and no wait takes real time.
class IdealClock final : public Qen::Time::IClock {
public:
    uint64_t GetNanoseconds() override { return (s_Now += STEP_US) * 1000; }
    uint64_t GetWallClock() override { return s_Now; }
    void OnWait(uint64_t deadline) override { s_Now = std::max(s_Now, deadline); }

private:
    static constexpr uint64_t STEP_US = 10;
    static inline thread_local uint64_t s_Now = 1'000'000;
};

[[gnu::constructor]] void Install()
{
    Qen::Time::SetClock(new IdealClock);
}

} // namespace
