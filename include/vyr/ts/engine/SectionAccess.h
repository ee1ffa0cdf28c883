#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/Demultiplexer.h>
#include <vyr/ts/engine/SectionFactory.h>

#include <map>

namespace Vyr {

/// The sections of any PID of one transport stream.
///
/// Listeners run on the schedule's thread with the table lock held, and may call back. Any thread may subscribe, but
/// not from inside a packet listener. The schedule and the demultiplexer must outlive this object.
class VYR_API SectionAccess : Qen::CUncopyable {
public:
    using Listener = SectionFactory::Listener;

    SectionAccess(Qen::CSchedule& schedule, Demultiplexer& demultiplexer);
    ~SectionAccess();

    void Subscribe(uint16_t pid, Listener const& listener);
    void Unsubscribe(uint16_t pid, Listener const& listener);
    /// Unsubscribes the listener from every PID.
    void UnsubscribeAll(Listener const& listener);

    /// The table lock: one recursive mutex for all that is built on this object. It is taken before "DP".
    SharedMutex const& GetTableLock() const { return m_TableLock; }

private:
    Qen::CSchedule& m_Schedule;
    Demultiplexer& m_Demultiplexer;
    SharedMutex const m_TableLock = std::make_shared<Qen::CMutex>("SA");
    std::map<uint16_t, SectionFactory> m_Factories;
};

} // namespace Vyr
