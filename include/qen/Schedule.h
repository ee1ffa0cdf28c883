#pragma once

#include <qen/Functor.h>

namespace Qen {

/// Delayed and repeating callbacks, run by the one thread that drives the schedule:
///
///     Qen::CThread thread({&schedule, &Qen::CSchedule::ProcessSchedule}, "Tables");
///
/// Events are added and cancelled from any thread. They run in order of time, then of posting, with no lock held.
class QEN_API CSchedule : CUncopyable {
    class Queue;
    struct Entry_t;

public:
    /// A handle to a posted event. Dropping it leaves the event posted, and it may outlive the schedule. Like any
    /// value, a handle that one thread assigns while another uses it needs the owner's lock.
    class QEN_API CEvent {
    public:
        CEvent() = default;

        /// No further call begins; one that is under way is not awaited. Harmless on any handle.
        void Cancel() const;
        /// Cancel, and wait for a call that is under way on another thread. For destructors: hold no lock that the
        /// callback takes.
        void CancelAndWait() const;

        /// Also true for a default-constructed handle; false for an event that merely has run.
        bool IsCancelled() const;
        /// True while a call is still to begin.
        bool IsPending() const;

    private:
        friend class CSchedule;
        std::shared_ptr<Queue> m_Queue;
        std::shared_ptr<Entry_t> m_Entry;
    };

    CSchedule();
    /// Cancels what is still posted. The driving thread must have left the schedule.
    ~CSchedule();

    /// A repeating event keeps its rhythm, but periods that were missed altogether are not made up for.
    CEvent AddEvent(CFunctor<void()> const& callback, uint32_t delayMs = 0, bool repeat = false);

    /// Waits until an event is due, then makes one pass. Cancelling the calling thread ends both. Always true.
    bool ProcessSchedule();
    /// One pass without waiting: runs what is due now, but not what those callbacks post. Returns how many ran.
    size_t ProcessDueEvents();

private:
    std::shared_ptr<Queue> m_Queue;
};

} // namespace Qen
