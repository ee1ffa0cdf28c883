#pragma once

#include <qen/Condition.h>

namespace Qen {

/// A counting semaphore.
class QEN_API CSemaphore : CUncopyable {
public:
    explicit CSemaphore(size_t initialCount = 0) : m_Count(initialCount) {}

    void Signal();
    /// False on time-out, or when the calling thread is cancelled.
    bool Wait(uint32_t timeoutMs = WAIT_FOREVER);
    bool TryWait() { return Wait(NO_WAIT); }

private:
    std::mutex m_Mutex;
    CCondition m_Signalled;
    size_t m_Count;
};

} // namespace Qen
