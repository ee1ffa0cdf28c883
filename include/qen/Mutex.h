#pragma once

#include <qen/Uncopyable.h>

#include <mutex>

namespace Qen {

/// A recursive mutex with a name for the debugger. Works with std::lock_guard and std::unique_lock.
class QEN_API CMutex : CUncopyable {
public:
    /// The name is not copied: give a literal.
    explicit CMutex(char const* name = "") : m_Name(name) {}

    void Lock() { m_Mutex.lock(); }
    void Unlock() { m_Mutex.unlock(); }
    char const* GetName() const { return m_Name; }

    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return m_Mutex.try_lock(); }

private:
    std::recursive_mutex m_Mutex;
    char const* m_Name;
};

} // namespace Qen
