#pragma once

#include "support/Wait.h"

#include <qen/Functor.h>

#include <mutex>
#include <vector>

namespace Vyr::Test {

/// A subscriber that keeps a copy of everything it is given. Thread-safe. Declare it before the source that calls it.
///
///     Collector<RtpPacket> packets;
///     reorderer.Subscribe(packets);
template <typename T>
class Collector {
public:
    /// Fits outputs that deliver by value or by reference, and serves to unsubscribe too.
    template <typename Argument>
        requires std::is_convertible_v<Argument, T const&>
    operator Qen::CFunctor<void(Argument)>()
    {
        return {this, &Collector::Put};
    }

    void Put(T const& item)
    {
        std::lock_guard const lock(m_Mutex);
        m_Items.push_back(item);
    }

    std::vector<T> Items() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Items;
    }

    /// Returns what came so far, and starts afresh.
    std::vector<T> Take()
    {
        std::lock_guard const lock(m_Mutex);
        return std::exchange(m_Items, {});
    }

    size_t Count() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Items.size();
    }

    /// Throws when there is no such item.
    T operator[](size_t index) const
    {
        std::lock_guard const lock(m_Mutex);
        return m_Items.at(index);
    }

    /// Waits for at least that many.
    [[nodiscard]] bool WaitForCount(size_t count) const
    {
        return WaitFor([&] { return Count() >= count; });
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<T> m_Items;
};

} // namespace Vyr::Test
