#pragma once

#include <chrono>
#include <thread>

namespace Vyr::Test {

/// Long enough for a loaded machine under a sanitizer; only a failing test waits it out.
inline constexpr std::chrono::milliseconds PATIENCE = std::chrono::seconds(30);

/// Polls until the predicate holds; false when it did not in time. Runs on real time, whatever a fake clock says.
template <typename Predicate>
[[nodiscard]] bool WaitFor(Predicate&& holds, std::chrono::milliseconds limit = PATIENCE)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace Vyr::Test
