#pragma once

#include <qen/Functor.h>
#include <qen/Time.h>

#include <stop_token>
#include <string>

namespace Qen {

/// A named thread that calls its body again and again while the body returns true. Created idle.
///
/// Every operation may be called from any thread, the body included. Declare it after the members that the body uses,
/// or cancel it first in the owner's destructor.
class QEN_API CThread : CUncopyable {
public:
    using Body = CFunctor<bool()>;

    /// The name is cut to 15 characters. Where the system refuses the priority, the thread runs without it.
    CThread(Body body, std::string const& name, int priority = GetPriority(), int policy = GetPolicy());
    ~CThread();

    /// The body is called at least once more unless Pause or Cancel comes first. Harmless when repeated; works after
    /// the body returned false, also while it is just doing so, and after Cancel.
    void Run();
    /// No further call of the body begins. One that is under way goes on undisturbed.
    void Pause();
    /// Pause, and wait for a call that is under way; its waits are not woken. From the body it is just Pause.
    void PauseAndWait();
    /// Ends the thread and joins it. Every toolkit wait of the body gives up, now and until the body has returned.
    /// From the body it does not join.
    void Cancel();

    bool IsRunning() const;
    /// True inside this thread's body.
    bool IsCurrent() const;
    /// Pins the thread to one CPU, at once or when it starts. A refusal is ignored.
    void SetAffinity(unsigned cpu);

    /// False when cut short by Cancel.
    static bool Sleep(uint32_t milliseconds);
    /// Sleeps until Time::GetTicks1M() reaches `deadline`. False when cut short by Cancel.
    static bool SleepUntil(uint64_t deadline);
    static void Yield();

    /// True when the calling thread is being cancelled: a body with a loop of its own asks this.
    static bool IsCancelled();
    /// The same as a token, which never stops on a thread that is no CThread.
    static std::stop_token const& GetStopToken();

    /// Of the calling thread: SCHED_OTHER, SCHED_FIFO and so on.
    static int GetPolicy();
    static int GetPriority();
    static int GetNormalPriority(int policy = GetPolicy());
    static int GetHighestPriority(int policy = GetPolicy());

private:
    class State;
    std::shared_ptr<State> m_State;
};

} // namespace Qen
