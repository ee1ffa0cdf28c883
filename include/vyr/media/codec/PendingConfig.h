#pragma once

#include <atomic>
#include <mutex>
#include <optional>

namespace Vyr {

/// Hands a configuration, whole, from any thread to the one that applies it. A later request replaces an earlier one.
template <typename Config>
class PendingConfig {
public:
    void Request(Config const& config)
    {
        std::lock_guard const lock(m_Mutex);
        m_Config = config;
        m_IsPending = true;
    }

    /// The request made since the last call, if any. Without one this costs a single load.
    std::optional<Config> Take()
    {
        if (!m_IsPending)
            return std::nullopt;
        std::lock_guard const lock(m_Mutex);
        m_IsPending = false;
        return m_Config;
    }

private:
    std::mutex m_Mutex;
    Config m_Config{};
    std::atomic<bool> m_IsPending = false;
};

} // namespace Vyr
