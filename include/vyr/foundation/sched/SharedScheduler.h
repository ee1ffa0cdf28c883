#pragma once

#include <qen/Schedule.h>
#include <qen/Thread.h>
#include <vyr/Export.h>

namespace Vyr {

/// The process-wide timer loop, for components that need no thread of their own.
///
/// Thread-safe. Callbacks run one at a time on "VYR-SharedSched", so a slow one delays all others. Whatever posts to
/// it must be destroyed before the process exits.
class VYR_API SharedScheduler {
public:
    /// The first call starts the thread, with the caller's priority and scheduling policy.
    static SharedScheduler& Instance();

    Qen::CSchedule::CEvent ScheduleEvent(Qen::CFunctor<void()> const& callback, unsigned delayMs, bool repeat);
    /// No further call begins; one that is under way is not awaited.
    void CancelEvent(Qen::CSchedule::CEvent const& event);
    /// For destructors: also waits for a call that is under way. Hold no lock that the callback takes.
    void CancelEventAndWait(Qen::CSchedule::CEvent const& event);

    /// For components that take the schedule they post to.
    Qen::CSchedule& GetSchedule() { return m_Schedule; }

private:
    SharedScheduler();

    Qen::CSchedule m_Schedule;
    Qen::CThread m_Thread;
};

} // namespace Vyr
