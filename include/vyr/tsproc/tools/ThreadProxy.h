#pragma once

#include <qen/Delegate.h>
#include <qen/Log.h>
#include <qen/MessageQueue.h>
#include <vyr/Export.h>
#include <vyr/foundation/sched/BufferPool.h>

#include <algorithm>
#include <atomic>

namespace Vyr {

/// Base of the proxies: moves timed runs of bytes from any thread to a thread of its own, through a bounded queue,
/// and drops what does not fit. Subscribers take `Args`, and run on that thread.
///
/// The bytes lie in a pool with one block more than the queue holds. Subscribers may keep them, but can thereby make
/// the producer wait; the destructor, which delivers nothing more, waits for them too.
template <typename... Args>
class VYR_API ThreadProxy {
public:
    using Listener = Qen::CFunctor<void(Args...)>;

    void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

protected:
    using Listeners = Qen::CDelegate<void(Args...)>;

    struct Traits_t {
        char const* threadName;
        char const* overflowLine;
        size_t maxItemSize;
        /// Makes the subscribers' arguments of what was queued, and calls them.
        void (*deliver)(Listeners const& listeners, ByteSlice bytes, uint64_t time);
    };

    /// Starts the thread. A depth of 0 is taken as 1.
    ThreadProxy(size_t depth, Traits_t const& traits)
        : m_Traits(traits),
          m_Depth(std::max<size_t>(depth, 1)),
          m_Pool(m_Depth + 1, traits.maxItemSize),
          m_Queue(m_Depth),
          m_Thread({this, &ThreadProxy::DeliverNext}, traits.threadName)
    {
        m_Thread.Run();
    }
    ~ThreadProxy() = default;

    /// Queues a copy. Without room in the queue, or in a block, logs the overflow line instead.
    void Enqueue(ByteView bytes, uint64_t time)
    {
        if (bytes.size() > m_Traits.maxItemSize || !ReserveSlot()) {
            Qen::MyPrintf("%s", m_Traits.overflowLine);
            return;
        }
        ByteSlice block = m_Pool.GetBuffer();
        if (block.empty()) { // the calling thread is being cancelled
            --m_Reserved;
            return;
        }
        std::copy(bytes.begin(), bytes.end(), block.data());
        block.Shrink(bytes.size());
        m_Queue.Put({std::move(block), time}, Qen::NO_WAIT);
    }

private:
    struct Item_t {
        ByteSlice bytes;
        uint64_t time;
    };

    bool ReserveSlot()
    {
        for (size_t reserved = m_Reserved; reserved < m_Depth;)
            if (m_Reserved.compare_exchange_weak(reserved, reserved + 1))
                return true;
        return false;
    }

    bool DeliverNext()
    {
        auto item = m_Queue.Get();
        if (!item)
            return false;
        --m_Reserved;
        m_Traits.deliver(m_Listeners, std::move(item->bytes), item->time);
        return true;
    }

    Traits_t const m_Traits;
    size_t const m_Depth;
    std::atomic<size_t> m_Reserved{0}; ///< slots of the queue that are filled or about to be
    BufferPool m_Pool;
    Qen::CMessageQueue<Item_t> m_Queue;
    Listeners m_Listeners;
    Qen::CThread m_Thread;
};

} // namespace Vyr
