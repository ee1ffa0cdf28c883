#pragma once

#include <qen/Thread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Qen {

/// A condition variable whose waits end when the waiting CThread is cancelled, and whose time is Qen::Time's.
///
/// Each wait returns whether the predicate held, so false means time-out or cancellation. A recursive mutex must be
/// held exactly once. A wait that must outlast cancellation, as in a destructor, uses std::condition_variable.
class QEN_API CCondition : CUncopyable {
public:
    void NotifyOne() { m_Condition.notify_one(); }
    void NotifyAll() { m_Condition.notify_all(); }

    template <typename Lock, typename Predicate>
    bool Wait(Lock& lock, Predicate const& predicate)
    {
        return predicate() || m_Condition.wait(lock, CThread::GetStopToken(), predicate);
    }

    template <typename Lock, typename Predicate>
    bool WaitFor(Lock& lock, uint32_t timeoutMs, Predicate const& predicate)
    {
        return predicate() || (timeoutMs != NO_WAIT && WaitUntil(lock, Time::DeadlineAfter(timeoutMs), predicate));
    }

    /// `deadline` is a Time::GetTicks1M() value.
    template <typename Lock, typename Predicate>
    bool WaitUntil(Lock& lock, uint64_t deadline, Predicate const& predicate)
    {
        if (deadline == Time::NEVER)
            return Wait(lock, predicate);
        while (!predicate()) {
            if (CThread::IsCancelled() || Time::GetTicks1M() >= deadline)
                return false;
            auto const step = GetRealWait(deadline);
            if (step.count() > 0 && m_Condition.wait_for(lock, CThread::GetStopToken(), step, predicate))
                break;
        }
        return true;
    }

private:
    /// How long to block before looking at the clock again.
    static std::chrono::microseconds GetRealWait(uint64_t deadline);

    std::condition_variable_any m_Condition;
};

} // namespace Qen
