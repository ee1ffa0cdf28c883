#include <qen/Semaphore.h>

namespace Qen {

void CSemaphore::Signal()
{
    std::lock_guard const lock(m_Mutex);
    ++m_Count;
    m_Signalled.NotifyOne(); // under the lock: the waiter may destroy the semaphore
}

bool CSemaphore::Wait(uint32_t timeoutMs)
{
    std::unique_lock lock(m_Mutex);
    if (!m_Signalled.WaitFor(lock, timeoutMs, [this] { return m_Count > 0; }))
        return false;
    --m_Count;
    return true;
}

} // namespace Qen
