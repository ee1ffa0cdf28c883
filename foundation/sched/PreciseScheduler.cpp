#include <vyr/foundation/sched/PreciseScheduler.h>

#include "foundation/sched/EventQueue.h"

#include <qen/Thread.h>
#include <qen/Time.h>

#include <chrono>
#include <climits>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include <pthread.h>

namespace Vyr {
namespace {

static_assert(PreciseScheduler::MAX_THREAD_COUNT == 1, "every posting thread is served by the one instance");

/// Outside the scheduler, because posting threads can outlive it.
constinit std::atomic<bool> stopping = false;

void SleepMicroseconds(uint64_t duration)
{
    std::this_thread::sleep_for(std::chrono::microseconds(duration));
}

/// A posting thread's hold on its queue, which makes the thread's end wait for its events.
///
/// It hangs on a POSIX thread key. A thread_local would also be destroyed by exit(), which must not wait, and sooner
/// than static and other thread-local objects, whose destructors may still post.
class Producer {
public:
    /// Null before the calling thread's Create.
    static Producer* Find() { return static_cast<Producer*>(pthread_getspecific(GetKey())); }

    static Producer* Create()
    {
        auto* const producer = new Producer;
        pthread_setspecific(GetKey(), producer);
        return producer;
    }

    std::shared_ptr<EventQueue> const queue = std::make_shared<EventQueue>();

private:
    ~Producer()
    {
        constexpr uint64_t POLL_PERIOD = 100;
        queue->closed = true;
        while (!queue->drained && !stopping)
            SleepMicroseconds(POLL_PERIOD);
    }

    static pthread_key_t GetKey()
    {
        static pthread_key_t const key = [] {
            pthread_key_t created{};
            if (int const error = pthread_key_create(&created, [](void* own) { delete static_cast<Producer*>(own); }))
                throw std::system_error(error, std::generic_category());
            return created;
        }();
        return key;
    }
};

} // namespace

/// The scheduler's thread: merges the heads of all queues by time.
class PreciseScheduler::Dispatcher {
public:
    Dispatcher()
        : m_Thread({this, &Dispatcher::ThreadFunction}, "PreciseSched", Qen::CThread::GetHighestPriority(),
                   Qen::CThread::GetPolicy())
    {
        m_Sources.reserve(ESTIMATED_MAX_PRODUCERS);
        m_Thread.Run();
    }

    ~Dispatcher()
    {
        stopping = true;
        m_Thread.Cancel();
    }

    void Register(std::shared_ptr<EventQueue> const& queue)
    {
        std::lock_guard const lock(m_RegistrationMutex);
        while (!m_Registrations.TryPush(queue) && !stopping)
            Qen::CThread::Yield();
    }

    void SetAffinity(unsigned cpu) { m_Thread.SetAffinity(cpu); }

    void SetWaitBehavior(unsigned spinThreshold, unsigned maxSleep)
    {
        m_SpinThreshold = spinThreshold;
        m_MaxSleep = maxSleep;
    }

private:
    struct Source_t {
        std::shared_ptr<EventQueue> queue;
        std::optional<PreciseEvent_t> head;

        /// Fetches the next event if need be. False once the producer has ended and all its events have run.
        bool Refill()
        {
            if (head)
                return true;
            bool const closed = queue->closed;
            head = queue->TryPop();
            if (head || !closed)
                return true;
            queue->drained = true;
            return false;
        }
    };

    bool ThreadFunction()
    {
        while (!stopping) {
            while (auto queue = m_Registrations.TryPop())
                m_Sources.push_back({std::move(*queue), std::nullopt});
            std::erase_if(m_Sources, [](Source_t& source) { return !source.Refill(); });

            if (Source_t* const source = FindEarliest())
                RunOrAwait(*source);
            else
                SleepMicroseconds(m_MaxSleep);
        }
        return false;
    }

    /// A tie goes to the thread that registered first.
    Source_t* FindEarliest()
    {
        auto const rank = [](Source_t const& source) { return std::tie(source.head->time, source.head->sequence); };
        Source_t* earliest = nullptr;
        for (Source_t& source : m_Sources)
            if (source.head && (earliest == nullptr || rank(source) < rank(*earliest)))
                earliest = &source;
        return earliest;
    }

    void RunOrAwait(Source_t& source)
    {
        uint64_t const now = Qen::Time::GetTicks1M();
        uint64_t const due = source.head->time;
        if (due <= now) {
            uint64_t lateness = now - due;
            source.head->callback(lateness);
            source.head.reset();
        } else if (due - now > m_SpinThreshold) {
            SleepMicroseconds(std::min<uint64_t>(due - now, m_MaxSleep));
        }
    }

    SpscBoundedQueue<std::shared_ptr<EventQueue>> m_Registrations{2 * ESTIMATED_MAX_PRODUCERS};
    std::mutex m_RegistrationMutex; ///< Makes all registering threads one producer.
    std::vector<Source_t> m_Sources;
    std::atomic<unsigned> m_SpinThreshold = UINT_MAX;
    std::atomic<unsigned> m_MaxSleep = 1000;
    Qen::CThread m_Thread;
};

PreciseScheduler::PreciseScheduler() : m_Dispatcher(std::make_unique<Dispatcher>()) {}

PreciseScheduler::~PreciseScheduler() = default;

void PreciseScheduler::SetThreadCount(size_t /*count*/) {}

void PreciseScheduler::SetCpuAffinity(unsigned firstCpu, unsigned /*step*/)
{
    GetInstance().m_Dispatcher->SetAffinity(firstCpu);
}

PreciseScheduler& PreciseScheduler::GetInstance()
{
    static PreciseScheduler instance;
    return instance;
}

PreciseScheduler& PreciseScheduler::GetInstance(size_t /*index*/)
{
    return GetInstance();
}

bool PreciseScheduler::SetWaitBehavior(unsigned spinThreshold, unsigned maxSleep)
{
    constexpr unsigned LONGEST_SLEEP = 999'999;
    if (maxSleep > LONGEST_SLEEP)
        return false;
    m_Dispatcher->SetWaitBehavior(spinThreshold, maxSleep);
    return true;
}

void PreciseScheduler::ScheduleEvent(Callback&& callback, uint64_t time)
{
    Producer* producer = Producer::Find();
    if (producer == nullptr) {
        producer = Producer::Create();
        m_Dispatcher->Register(producer->queue);
    }
    if (time != 0 && callback)
        producer->queue->Push(std::move(callback), time);
}

} // namespace Vyr
