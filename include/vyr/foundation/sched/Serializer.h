#pragma once

#include <qen/Semaphore.h>
#include <vyr/Export.h>

#include <atomic>

namespace Vyr {

/// A one-shot hand-over between two threads: one waits, the other sees that in Continue and answers with Notify.
class VYR_API Serializer {
public:
    /// Clears the continue flag and waits for a Notify. False when the calling Qen::CThread is cancelled first.
    bool Wait()
    {
        m_Continue = false;
        return m_Notified.Wait();
    }

    void Notify() { m_Notified.Signal(); }

    /// Prepares the next hand-over: forgets pending notifications and sets the flag.
    void Reset()
    {
        while (m_Notified.TryWait()) {
        }
        m_Continue = true;
    }

    bool Continue() const { return m_Continue; }

private:
    Qen::CSemaphore m_Notified;
    std::atomic<bool> m_Continue = true;
};

} // namespace Vyr
