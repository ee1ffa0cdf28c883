#pragma once

#include <qen/Log.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vyr::Test {

/// Collects the library's log lines, from any thread, for as long as it lives.
class LogCapture : Qen::CUncopyable {
public:
    LogCapture() : m_Previous(Qen::SetLogSink({this, &LogCapture::Add})) {}
    ~LogCapture() { Qen::SetLogSink(m_Previous); }

    std::vector<std::string> Lines() const
    {
        std::lock_guard const lock(*m_Mutex);
        return m_Lines;
    }

    /// The number of lines that hold the text.
    size_t Count(std::string_view text) const
    {
        std::lock_guard const lock(*m_Mutex);
        return std::count_if(m_Lines.begin(), m_Lines.end(),
                             [&](std::string const& line) { return line.find(text) != std::string::npos; });
    }

    bool Contains(std::string_view text) const { return Count(text) > 0; }

    void Clear()
    {
        std::lock_guard const lock(*m_Mutex);
        m_Lines.clear();
    }

private:
    void Add(std::string_view line)
    {
        std::lock_guard const lock(*m_Mutex);
        m_Lines.emplace_back(line);
    }

    /// On the stack, ThreadSanitizer would take it for a mutex that an earlier test had there and logged under.
    std::unique_ptr<std::mutex> const m_Mutex = std::make_unique<std::mutex>();
    std::vector<std::string> m_Lines;
    Qen::LogSink m_Previous;
};

} // namespace Vyr::Test
