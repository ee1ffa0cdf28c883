#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/ScheduledCall.h>
#include <vyr/ts/engine/SectionFilter.h>
#include <vyr/ts/section/SectionList.h>

#include <qen/Delegate.h>

namespace Vyr {

/// Collects the sections of one table, and posts the table whenever it is complete and new.
///
/// Use it on the schedule's thread, or hold the table lock. Listeners run from the schedule with that lock held and may
/// keep the list. A table or reset that has not been delivered yet gives way to a later one.
class VYR_API TableFactory : Qen::CUncopyable {
public:
    using Listener = Qen::CFunctor<void(SectionList const&)>;

    /// The collection starts with `sections`, as if they had been delivered.
    explicit TableFactory(Qen::CSchedule& schedule, SectionList const& sections = {},
                          SharedMutex tableLock = std::make_shared<Qen::CMutex>());
    virtual ~TableFactory();

    void SetFilter(SectionFilter const& filter) { m_Filter = filter; }
    /// Whether unchanged repetitions are delivered too, counting from the next delivery.
    void SetAlwaysNotify(bool alwaysNotify) { m_AlwaysNotify = alwaysNotify; }

    void Subscribe(Listener const& listener) { m_Listeners.Subscribe(listener); }
    void Unsubscribe(Listener const& listener) { m_Listeners.Unsubscribe(listener); }
    void SubscribeReset(Listener const& listener) { m_ResetListeners.Subscribe(listener); }
    void UnsubscribeReset(Listener const& listener) { m_ResetListeners.Unsubscribe(listener); }
    /// Listeners of both kinds.
    size_t GetSubscriberCount() const { return m_Listeners.GetCount() + m_ResetListeners.GetCount(); }
    bool HasTableListeners() const { return !m_Listeners.IsEmpty(); }

    /// What has been collected so far; slots may be empty.
    void GetTable(SectionList& table) const { table = m_Sections; }
    void GetSectionList(SectionList& table) const { GetTable(table); }
    /// Whether a table has been complete since the last Reset.
    bool GetValid() const { return m_Valid; }
    void SetValid(bool valid) { m_Valid = valid; }
    /// The number of sections accepted since the last call.
    uint64_t GetActivity() { return std::exchange(m_Activity, 0); }

    /// SetSection, for a section that passes the filter.
    bool HandleSection(Section const& section);
    /// False when the section is refused, as one with a bad CRC is.
    bool SetSection(Section const& section);
    /// Drops what has been collected and begins anew with this section.
    bool RestartCollectList(Section const& section);
    /// Posts the collected sections to the listeners.
    void ProcessTable();
    /// Posts the collected sections to the reset listeners. They are kept: should the table come back unchanged, its
    /// first section delivers it again.
    void Reset();

private:
    using Listeners = Qen::CDelegate<void(SectionList const&)>;

    enum class State_e {
        AwaitingChange,
        AwaitingRepetition,
        AwaitingSections,
        AwaitingReturn, ///< After Reset.
    };

    /// Byte for byte the section held in its slot, which was checked when it came.
    bool RepeatsHeldSection(Section const& section) const;
    bool BelongsToAnotherTable(Section const& section) const;
    void Restart(Section const& section);
    void Collect(Section const& section);
    void Post(Listeners const& listeners);
    void Deliver();

    SectionFilter m_Filter;
    bool m_AlwaysNotify = false;
    State_e m_State = State_e::AwaitingChange;
    SectionList m_Sections;
    bool m_HeldAreChecked; ///< False while sections given to the constructor are held.
    bool m_Valid = false;
    uint64_t m_Activity = 0;

    Listeners m_Listeners;
    Listeners m_ResetListeners;
    Listeners const* m_PostedTo = nullptr;
    SectionList m_PostedSections;
    ScheduledCall m_TableEvent;
};

} // namespace Vyr
