/*
 * Calls a body over and over on a system thread that can be started, paused, resumed and
 * cancelled. CThread forwards to a State shared with the system thread, whose flags are guarded by
 * one mutex and whose changes are announced through one condition variable. Run creates a thread
 * if none is alive, Main calls the body while it is meant to run, and Cancel requests a stop and
 * joins. Thread-local pointers tell the static functions which stop token belongs to the caller.
 */
#include <qen/Thread.h>

#include <qen/Condition.h>

#include <optional>
#include <thread>

#include <pthread.h>
#include <sched.h>

namespace Qen {
namespace {

// Linux allows 16 bytes with the NUL, and pthread_setname_np refuses longer names instead of
// cutting them.
constexpr size_t MAX_NAME_LENGTH = 15;

// Plain pointers, so that they can still be read while static objects are destroyed.
thread_local void const* t_CurrentState = nullptr;
// Null on threads that were not started here, which therefore cannot be cancelled.
thread_local std::stop_token const* t_StopToken = nullptr;

void PinThread(pthread_t thread, unsigned cpu)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    pthread_setaffinity_np(thread, sizeof cpus, &cpus);
}

} // namespace

/// Shared with the system thread, so that a body may destroy its own CThread.
class CThread::State : public std::enable_shared_from_this<State> {
public:
    State(Body body, std::string name, int priority, int policy)
        : m_Body(std::move(body)), m_Name(std::move(name)), m_Priority(priority), m_Policy(policy)
    {}

    ~State()
    {
        if (m_Thread.joinable())
            m_Thread.detach(); // only the thread itself can be the last owner of a thread not yet joined
    }

    void Run()
    {
        std::unique_lock lock(m_Mutex);
        if (m_Joining && IsCurrent())
            return; // a body cannot defy whoever is waiting for its end
        // While a join is going on, the old thread is still ending; starting has to wait for that.
        m_Changed.wait(lock, [this] { return !m_Joining; });
        m_Running = true;
        m_RunRequested = true;
        if (!m_Alive)
            Start();
        m_Changed.notify_all();
    }

    void Pause(bool wait)
    {
        std::unique_lock lock(m_Mutex);
        m_Running = false;
        // Waits for the call in progress and no later one: if call 7 was running, the wait is over
        // when it returns, or when call 8 has begun because somebody called Run meanwhile.
        if (wait && !IsCurrent())
            m_Changed.wait(lock, [this, call = m_CallCount] { return !m_InBody || m_CallCount != call; });
    }

    void Cancel()
    {
        std::unique_lock lock(m_Mutex);
        // A second canceller waits for the first one's join, so it too returns after the thread
        // has ended. The body itself must not, as the join waits for it.
        if (!IsCurrent())
            m_Changed.wait(lock, [this] { return !m_Joining; });
        m_Running = false;
        if (!m_Thread.joinable())
            return;
        // Runs registered stop callbacks right here with the mutex held, so they must not call
        // anything that locks it.
        m_Stop.request_stop();
        m_Changed.notify_all();
        // A thread cannot join itself; it stays joinable for its successor or the destructor.
        if (!IsCurrent())
            Join(lock);
    }

    bool IsRunning()
    {
        std::lock_guard const lock(m_Mutex);
        return m_Running;
    }

    bool IsCurrent() const { return t_CurrentState == this; }

    void SetAffinity(unsigned cpu)
    {
        std::lock_guard const lock(m_Mutex);
        // Remembered for threads started later, which apply it themselves.
        m_Cpu = cpu;
        if (m_Thread.joinable() && !m_Stop.stop_requested())
            PinThread(m_Thread.native_handle(), cpu);
    }

private:
    /// A thread that cancelled itself has not been joined; its successor does that.
    void Start()
    {
        // A stop request cannot be withdrawn, so each thread gets a fresh source.
        m_Stop = std::stop_source();
        // Joining the predecessor first keeps two threads from being in the body at once. Moving
        // it out also empties m_Thread, since assigning to a joinable std::thread would terminate
        // the program.
        m_Thread = std::thread(
            [self = shared_from_this(), token = m_Stop.get_token(), predecessor = std::move(m_Thread)]() mutable {
                if (predecessor.joinable())
                    predecessor.join();
                self->Main(token);
            });
        m_Alive = true;
    }

    void Join(std::unique_lock<std::mutex>& lock)
    {
        m_Joining = true;
        std::thread thread = std::move(m_Thread);
        // The ending thread needs the mutex to leave Main. Meanwhile m_Joining holds back Run and
        // other cancellers.
        lock.unlock();
        thread.join();
        lock.lock();
        m_Joining = false;
        m_Changed.notify_all();
    }

    void ApplyAttributes() const
    {
        pthread_setname_np(pthread_self(), m_Name.c_str());
        sched_param const parameter{m_Priority};
        pthread_setschedparam(pthread_self(), m_Policy, &parameter);
        if (m_Cpu)
            PinThread(pthread_self(), *m_Cpu);
    }

    void Main(std::stop_token const& token)
    {
        t_CurrentState = this;
        t_StopToken = &token;
        std::unique_lock lock(m_Mutex);
        ApplyAttributes();
        for (;;) {
            m_Changed.wait(lock, [&] { return m_Running || token.stop_requested(); });
            // A stop takes precedence over a wish to run.
            if (token.stop_requested())
                break;
            CallBody(lock);
        }
        // The token belongs to the thread's function object and is about to go.
        t_StopToken = nullptr;
        // Changed under the lock: a Run that came earlier found the thread alive and left the
        // restart to the check below, while a later one starts a thread itself.
        m_Alive = false;
        if (m_Running)
            Start(); // Run came after the body had cancelled itself
    }

    void CallBody(std::unique_lock<std::mutex>& lock)
    {
        m_RunRequested = false;
        m_InBody = true;
        ++m_CallCount;
        // Unlocked, so that the body can pause, run or cancel its own thread.
        lock.unlock();
        bool const again = m_Body();
        lock.lock();
        m_InBody = false;
        // A body that returns false pauses its thread, unless Run was called during that very
        // call.
        if (!again && !m_RunRequested)
            m_Running = false;
        m_Changed.notify_all();
    }

    Body const m_Body;
    std::string const m_Name;
    int const m_Priority;
    int const m_Policy;

    std::mutex m_Mutex; ///< guards all below
    std::condition_variable m_Changed;
    std::thread m_Thread;
    std::stop_source m_Stop;
    std::optional<unsigned> m_Cpu;
    uint64_t m_CallCount = 0;
    bool m_Alive = false; ///< from Start to the end of Main
    bool m_Running = false;
    bool m_RunRequested = false; ///< since the current call of the body began
    bool m_InBody = false;
    bool m_Joining = false;
};

CThread::CThread(Body body, std::string const& name, int priority, int policy)
    : m_State(std::make_shared<State>(std::move(body), name.substr(0, MAX_NAME_LENGTH), priority, policy))
{}

CThread::~CThread()
{
    Cancel();
}

void CThread::Run()
{
    m_State->Run();
}

void CThread::Pause()
{
    m_State->Pause(false);
}

void CThread::PauseAndWait()
{
    m_State->Pause(true);
}

void CThread::Cancel()
{
    m_State->Cancel();
}

bool CThread::IsRunning() const
{
    return m_State->IsRunning();
}

bool CThread::IsCurrent() const
{
    return m_State->IsCurrent();
}

void CThread::SetAffinity(unsigned cpu)
{
    m_State->SetAffinity(cpu);
}

bool CThread::Sleep(uint32_t milliseconds)
{
    return SleepUntil(Time::DeadlineAfter(milliseconds));
}

bool CThread::SleepUntil(uint64_t deadline)
{
    // Nobody notifies this but a cancellation, after which the other sleepers just sleep on. Never destroyed: threads
    // sleep while static objects are.
    static auto& condition = *new CCondition;
    std::mutex mutex;
    std::unique_lock lock(mutex);
    condition.WaitUntil(lock, deadline, [] { return false; });
    // False tells the caller that the sleep may have been cut short by a cancellation.
    return !IsCancelled();
}

void CThread::Yield()
{
    sched_yield();
}

bool CThread::IsCancelled()
{
    return t_StopToken && t_StopToken->stop_requested();
}

std::stop_token const& CThread::GetStopToken()
{
    static auto const& never = *new std::stop_token;
    return t_StopToken ? *t_StopToken : never;
}

int CThread::GetPolicy()
{
    // The kernel may report the reset-on-fork flag mixed into the policy.
    return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
}

int CThread::GetPriority()
{
    sched_param parameter{};
    sched_getparam(0, &parameter);
    return parameter.sched_priority;
}

int CThread::GetNormalPriority(int policy)
{
    // On Linux, SCHED_FIFO ranges from 1 to 99, which gives 50.
    return (sched_get_priority_min(policy) + sched_get_priority_max(policy)) / 2;
}

int CThread::GetHighestPriority(int policy)
{
    return sched_get_priority_max(policy);
}

} // namespace Qen
