/*
 * Runs delayed and repeating callbacks on one shared thread, which is started with the first call
 * of Instance and works on the same schedule that the methods add to and cancel from.
 */
#include <vyr/foundation/sched/SharedScheduler.h>

namespace Vyr {

SharedScheduler& SharedScheduler::Instance()
{
    // C++ lets concurrent first callers wait here until the one construction is done.
    static SharedScheduler instance;
    return instance;
}

SharedScheduler::SharedScheduler() : m_Thread({&m_Schedule, &Qen::CSchedule::ProcessSchedule}, "VYR-SharedSched")
{
    m_Thread.Run();
}

Qen::CSchedule::CEvent SharedScheduler::ScheduleEvent(Qen::CFunctor<void()> const& callback, unsigned delayMs,
                                                      bool repeat)
{
    return m_Schedule.AddEvent(callback, delayMs, repeat);
}

void SharedScheduler::CancelEvent(Qen::CSchedule::CEvent const& event)
{
    event.Cancel();
}

void SharedScheduler::CancelEventAndWait(Qen::CSchedule::CEvent const& event)
{
    event.CancelAndWait();
}

} // namespace Vyr
