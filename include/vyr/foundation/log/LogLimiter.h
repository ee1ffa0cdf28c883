#pragma once

#include <qen/Log.h>
#include <qen/Time.h>

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace Vyr {

/// Keeps a log line that the stream can cause for every datagram or packet to one a second. The first is printed at
/// once; each later one says how many times it happened since the line before, itself included.
///
/// One for each message and source. Any thread may call; a line that is not printed is not formatted either. Every
/// call is counted in exactly one line; a call made by another thread while a line is being claimed may count in that
/// line or in the next. Calls that no line has counted yet are told when the limiter is destroyed, in one more copy of
/// the last line printed.
class LogLimiter {
public:
    static constexpr uint64_t INTERVAL_US = 1'000'000;

    LogLimiter() = default;
    LogLimiter(LogLimiter const&) = delete;
    LogLimiter& operator=(LogLimiter const&) = delete;
    ~LogLimiter()
    {
        if (uint64_t const held = m_Count.load(); held > 0)
            PrintLine(m_Last, m_LastLength, held);
    }

    void Print(char const* format, ...) __attribute__((format(printf, 2, 3)))
    {
        m_Count.fetch_add(1, std::memory_order_relaxed);
        uint64_t const now = Qen::Time::GetTicks1M();
        uint64_t due = m_Due.load(std::memory_order_relaxed);
        if (now < due || !m_Due.compare_exchange_strong(due, now + INTERVAL_US))
            return;
        uint64_t const count = m_Count.exchange(0);

        char line[LONGEST_LINE];
        va_list arguments;
        va_start(arguments, format);
        int const written = std::vsnprintf(line, sizeof(line), format, arguments);
        va_end(arguments);
        size_t length = written < 0 ? 0 : std::min(static_cast<size_t>(written), sizeof(line) - 1);
        while (length > 0 && line[length - 1] == '\n')
            --length;

        PrintLine(line, length, count);
        std::lock_guard const lock(m_LastMutex);
        std::memcpy(m_Last, line, length);
        m_LastLength = length;
    }

private:
    static constexpr size_t LONGEST_LINE = 512;

    static void PrintLine(char const* line, size_t length, uint64_t count)
    {
        if (count > 1)
            Qen::MyPrintf("%.*s (%" PRIu64 " times)", static_cast<int>(length), line, count);
        else
            Qen::MyPrintf("%.*s", static_cast<int>(length), line);
    }

    std::atomic<uint64_t> m_Count = 0; ///< Since the last line, which is 0 at first.
    std::atomic<uint64_t> m_Due = 0;   ///< The earliest time of the next line.
    std::mutex m_LastMutex;            ///< Orders the copies of two lines claimed a second apart.
    char m_Last[LONGEST_LINE];         ///< The last line printed, without its count.
    size_t m_LastLength = 0;
};

} // namespace Vyr
