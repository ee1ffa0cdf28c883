#pragma once

#include <qen/Functor.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Qen {

/// The subscribers of one output, called oldest first.
///
/// Every operation may be used from any thread and from inside a callback. A delivery works on the list as it was when
/// the delivery began: a subscriber removed meanwhile is still called in it, one added is not. Unsubscribe does not
/// wait for a delivery on another thread; an owner that promises this holds its own lock around both.
///
/// A delivery allocates nothing. With no subscriber, or one that keeps no object alive, it takes no lock either.
template <typename... Args>
class QEN_API CDelegate<void(Args...)> : CUncopyable {
public:
    using Listener = CFunctor<void(Args...)>;

    /// A listener subscribed twice is called twice. An empty functor is ignored.
    void Subscribe(Listener const& listener)
    {
        if (listener)
            Edit([&](List& list) { list.push_back(listener); });
    }

    /// Removes the newest equal listener; false when there is none.
    bool Unsubscribe(Listener const& listener)
    {
        bool found = false;
        Edit([&](List& list) {
            auto const position = std::find(list.rbegin(), list.rend(), listener);
            found = position != list.rend();
            if (found)
                list.erase(std::next(position).base());
        });
        return found;
    }

    void Clear()
    {
        Edit([](List& list) { list.clear(); });
    }

    bool Contains(Listener const& listener) const
    {
        auto const list = Snapshot();
        return list && std::find(list->begin(), list->end(), listener) != list->end();
    }

    size_t GetCount() const { return m_Count.load(std::memory_order_acquire); }
    bool IsEmpty() const { return GetCount() == 0; }

    /// The only subscriber when there is just one and it keeps no object alive, else an empty functor. An owner that
    /// keeps the list from changing meanwhile may call it in place of a delivery.
    Listener GetSole() const
    {
        Listener sole;
        sole.m_Call = m_Sole.Load();
        return sole;
    }

    void operator()(Args... args) const
    {
        if (IsEmpty())
            return;
        if (auto const sole = m_Sole.Load(); sole.stub)
            sole.Invoke(args...);
        else
            CallAll(args...);
    }

private:
    using List = std::vector<Listener>;
    using Call_t = typename Listener::Call_t;

    /// A copy of the only subscriber, under a sequence lock so that reading it writes nothing.
    class SoleListener {
    public:
        void Store(Call_t const& call)
        {
            ++m_Sequence;
            m_Stub = call.stub;
            m_Object = call.object;
            m_Target[0] = call.target[0];
            m_Target[1] = call.target[1];
            m_Direct = call.direct;
            ++m_Sequence;
        }

        /// An empty call while a Store is under way.
        Call_t Load() const
        {
            uint64_t const before = m_Sequence;
            Call_t const call{m_Stub, m_Object, {m_Target[0], m_Target[1]}, m_Direct};
            return before % 2 == 0 && before == m_Sequence ? call : Call_t{};
        }

    private:
        std::atomic<uint64_t> m_Sequence{0};
        std::atomic<typename Listener::Stub> m_Stub{nullptr};
        std::atomic<void*> m_Object{nullptr};
        std::array<std::atomic<uintptr_t>, 2> m_Target{};
        std::atomic<typename Listener::Direct> m_Direct{nullptr};
    };

    CSharedPtr<List const> Snapshot() const
    {
        std::lock_guard const lock(m_Mutex);
        return m_List;
    }

    [[gnu::noinline]] void CallAll(Args... args) const
    {
        if (auto const list = Snapshot())
            for (Listener const& listener : *list)
                listener(args...);
    }

    template <typename Change>
    void Edit(Change const& change)
    {
        CSharedPtr<List const> previous; // outlives the lock: releasing a listener may run its destructor
        std::lock_guard const lock(m_Mutex);
        auto const list = m_List ? MakeShared<List>(*m_List) : MakeShared<List>();
        change(*list);
        bool const hasSole = list->size() == 1 && !list->front().m_KeepAlive;
        m_Sole.Store(hasSole ? list->front().m_Call : Call_t{});
        m_Count = list->size();
        previous = std::exchange(m_List, list);
    }

    std::atomic<size_t> m_Count{0};
    SoleListener m_Sole;
    mutable std::mutex m_Mutex;
    CSharedPtr<List const> m_List;
};

template <typename Signature>
class CPublisher;

/// Base of a component whose main output is subscribed with plain `Subscribe`. The rules are CDelegate's.
template <typename... Args>
class QEN_API CPublisher<void(Args...)> {
public:
    using Listener = CFunctor<void(Args...)>;

    void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }

protected:
    CPublisher() = default;
    ~CPublisher() = default;

    void Publish(Args... args) const { m_Listeners(args...); }
    bool HasListeners() const { return !m_Listeners.IsEmpty(); }

private:
    CDelegate<void(Args...)> m_Listeners;
};

} // namespace Qen
