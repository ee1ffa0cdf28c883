#pragma once

#include <qen/Time.h>

#include <span>
#include <utility>
#include <vector>

namespace Qen {

/// Owns a file descriptor; a negative one means none.
class QEN_API CFileDescriptor {
public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int fd) : m_Fd(fd) {}
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_Fd(std::exchange(other.m_Fd, -1)) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept
    {
        CFileDescriptor taken(std::move(other));
        std::swap(m_Fd, taken.m_Fd);
        return *this;
    }
    ~CFileDescriptor() { Close(); }

    int Get() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }
    void Close();

private:
    int m_Fd = -1;
};

enum class WaitResult_e { Ready = 0, Failed = 1, TimedOut = 2, Cancelled = 3 };

/// Waits, in real time and through signals, until a descriptor can be read or the calling CThread is cancelled.
/// `ready`, when given, receives the descriptors that can be read.
QEN_API WaitResult_e WaitReadable(std::span<int const> fds, uint32_t timeoutMs, std::vector<int>* ready = nullptr);

inline WaitResult_e WaitReadable(int fd, uint32_t timeoutMs)
{
    return WaitReadable({&fd, 1}, timeoutMs);
}

} // namespace Qen
