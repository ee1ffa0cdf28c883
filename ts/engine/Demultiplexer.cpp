#include <vyr/ts/engine/Demultiplexer.h>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace Vyr {

struct Demultiplexer::Mark {
    std::atomic<Demultiplexer const*> delivering{nullptr};
};

namespace {

/// Marks outlive their threads, and go to the next thread that starts, so that a demultiplexer may keep pointing to
/// one whose thread has ended: it is then idle.
class MarkPool {
public:
    Demultiplexer::Mark* Take()
    {
        std::lock_guard const lock(m_Mutex);
        if (m_Free.empty())
            return m_All.emplace_back(std::make_unique<Demultiplexer::Mark>()).get();
        Demultiplexer::Mark* const mark = m_Free.back();
        m_Free.pop_back();
        return mark;
    }

    void Give(Demultiplexer::Mark* mark)
    {
        std::lock_guard const lock(m_Mutex);
        m_Free.push_back(mark);
    }

private:
    std::mutex m_Mutex;
    std::vector<std::unique_ptr<Demultiplexer::Mark>> m_All;
    std::vector<Demultiplexer::Mark*> m_Free;
};

MarkPool& Marks()
{
    static auto* const pool = new MarkPool; // never destroyed: threads may end after static destruction
    return *pool;
}

/// This thread's mark once it has delivered with the lock; read on every packet, so without a guard.
thread_local Demultiplexer::Mark* t_Mark = nullptr;

Demultiplexer::Mark* TakeMark()
{
    struct Holder {
        ~Holder() { Marks().Give(std::exchange(t_Mark, nullptr)); }
    };
    thread_local Holder const holder;
    if (!t_Mark)
        t_Mark = Marks().Take();
    return t_Mark;
}

/// Lets a thread go without a fence on the packet road: the kernel makes every running thread of this process pass a
/// full memory barrier instead, while the other waits (membarrier(2)).
bool RegisterHeavyFence()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

bool const HAS_HEAVY_FENCE = RegisterHeavyFence();

void HeavyFence()
{
    // A child of fork(2) has to register again.
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0 && RegisterHeavyFence())
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
}

/// Marks a delivery without the lock for as long as it lasts, however it ends: a listener that throws leaves nobody
/// waiting for it.
class MarkedDelivery : Qen::CUncopyable {
public:
    MarkedDelivery(Demultiplexer::Mark& mark, Demultiplexer const* demultiplexer) : m_Mark(mark)
    {
        m_Mark.delivering.store(demultiplexer, std::memory_order_relaxed);
    }

    ~MarkedDelivery() { m_Mark.delivering.store(nullptr, std::memory_order_release); }

private:
    Demultiplexer::Mark& m_Mark;
};

/// How often a thread that waits for a delivery yields before it sleeps between looks.
constexpr unsigned YIELDS_BEFORE_SLEEP = 1000;

} // namespace

/// "DP" held, and no delivery under way without it on another thread.
class Demultiplexer::Exclusion : Qen::CUncopyable {
public:
    explicit Exclusion(Demultiplexer& demultiplexer) : m_Demultiplexer(demultiplexer), m_Lock(demultiplexer.m_Mutex)
    {
        unsigned const depth = m_Demultiplexer.m_Exclusions.load(std::memory_order_relaxed);
        m_Demultiplexer.m_Exclusions.store(depth + 1, std::memory_order_relaxed);
        Mark const* const owner = m_Demultiplexer.m_Owner.load(std::memory_order_relaxed);
        if (depth > 0 || !owner || owner == t_Mark)
            return; // an outer exclusion has waited, or the owner is this thread
        // Either the owner sees m_Exclusions, or this thread sees its mark.
        HeavyFence();
        // A delivery takes a microsecond or so; one that runs long (a decoder on the packet thread) is waited out
        // asleep, which also lets an owner of lower priority on this processor run.
        for (unsigned polls = 0; owner->delivering.load(std::memory_order_acquire) == &m_Demultiplexer; ++polls)
            if (polls < YIELDS_BEFORE_SLEEP)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    ~Exclusion()
    {
        unsigned const depth = m_Demultiplexer.m_Exclusions.load(std::memory_order_relaxed);
        m_Demultiplexer.m_Exclusions.store(depth - 1, std::memory_order_release);
    }

private:
    Demultiplexer& m_Demultiplexer;
    std::unique_lock<Qen::CMutex> const m_Lock;
};

Demultiplexer::Demultiplexer() : m_Routes(TsPacket::PID_COUNT) {}

Demultiplexer::~Demultiplexer() = default;

void Demultiplexer::Subscribe(uint16_t pid, Listener const& listener)
{
    if (pid >= m_Routes.size())
        return;
    Exclusion const exclusion(*this);
    if (!m_Routes[pid])
        m_Routes[pid] = m_Lists.emplace_back(std::make_unique<Listeners>()).get();
    m_Routes[pid].load()->Subscribe(listener);
}

void Demultiplexer::Unsubscribe(uint16_t pid, Listener const& listener)
{
    Exclusion const exclusion(*this);
    if (pid < m_Routes.size() && m_Routes[pid])
        m_Routes[pid].load()->Unsubscribe(listener);
}

void Demultiplexer::PutTsPacket(TsPacket const& packet)
{
    Listeners const* const listeners = m_Routes[packet.GetPid()];
    if (!listeners || listeners->IsEmpty() || DeliverWithoutLock(*listeners, packet))
        return;
    Exclusion const exclusion(*this);
    if (HAS_HEAVY_FENCE)
        m_Owner.store(TakeMark(), std::memory_order_relaxed);
    (*listeners)(packet);
}

bool Demultiplexer::DeliverWithoutLock(Listeners const& listeners, TsPacket const& packet)
{
    Mark* const mark = t_Mark;
    // A delivery inside another takes the lock, so that a mark stands for one demultiplexer at a time.
    if (!mark || m_Owner.load(std::memory_order_relaxed) != mark || mark->delivering.load(std::memory_order_relaxed))
        return false;
    MarkedDelivery const delivery(*mark, this);
    std::atomic_signal_fence(std::memory_order_seq_cst); // a full fence, with the heavy one of Exclusion
    bool const alone = m_Exclusions.load(std::memory_order_acquire) == 0 &&
                       m_Owner.load(std::memory_order_relaxed) == mark; // no other thread has taken over
    if (alone)
        listeners(packet);
    return alone;
}

void Demultiplexer::AwaitDelivery()
{
    Exclusion const exclusion(*this);
}

} // namespace Vyr
