#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/SectionAccess.h>
#include <vyr/ts/engine/TableFactory.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace Vyr {

/// The tables of one transport stream: a collection for each pair of PID and filter that has a listener.
///
/// Listeners run on the schedule's thread with the table lock held, and may call back. Any thread may use the object,
/// but not from inside a packet listener. The schedule and the section access must outlive it.
class VYR_API TableAccess : Qen::CUncopyable {
public:
    using Listener = TableFactory::Listener;
    using Key = std::pair<uint16_t, SectionFilter>;

    static constexpr uint32_t TABLE_TIMEOUT_INFINITY = 0;
    /// The most tables that one SubscribeEach collects.
    static constexpr size_t MAX_TABLES_OF_A_KIND = 256;

    TableAccess(Qen::CSchedule& schedule, SectionAccess& sectionAccess);
    virtual ~TableAccess();

    /// Start and stop the time-out monitor; tables are collected either way.
    void Start();
    void Stop();
    /// Suspends the time-outs. Resuming restarts every collection.
    void PauseProcessing();
    void ResumeProcessing();
    /// Resets every collection.
    void RestartTableCollection();

    /// The listener gets the first complete table, every changed one and every one of the short form; with
    /// `alwaysNotify`, which the latest subscription decides for the whole collection, also every repetition.
    void Subscribe(uint16_t pid, SectionFilter const& filter, Listener const& listener, bool alwaysNotify);
    /// The listener gets the last collected sections, if any, when the collection is reset: on request, or once a
    /// complete table has stayed away for `limit` seconds. The smallest limit given for a collection holds.
    void SubscribeReset(uint16_t pid, SectionFilter const& filter, Listener const& listener, uint64_t limit);
    void Unsubscribe(uint16_t pid, SectionFilter const& filter, Listener const& listener);
    void UnsubscribeReset(uint16_t pid, SectionFilter const& filter, Listener const& listener);
    /// Unsubscribes the listener, as either kind, from every collection.
    void UnSubscribeAll(Listener const& listener);

    /// For a kind of table of which several are on the PID at once, told apart by table_id_extension (ETSI EN 300 468,
    /// 5.1.1), as the NITs of other networks are: each table that `filter` passes is collected, delivered and timed out
    /// on its own, as though Subscribe and SubscribeReset had been called with OneOf(filter, its extension).
    void SubscribeEach(uint16_t pid, TableFilter const& filter, Listener const& listener, Listener const& onReset,
                       bool alwaysNotify, uint64_t limit);
    /// Ends what SubscribeEach began, for every table it has found.
    void UnsubscribeEach(uint16_t pid, TableFilter const& filter, Listener const& listener, Listener const& onReset);
    /// The filter narrowed to the table of one table_id_extension.
    static TableFilter OneOf(TableFilter filter, uint16_t extension);

    /// The sections collected so far. False, with `table` untouched, when there is no such collection.
    bool GetTable(uint16_t pid, SectionFilter const& filter, SectionList& table);
    bool GetTable(Key const& key, SectionList& table) { return GetTable(key.first, key.second, table); }
    /// Resets every collection of the PID.
    void ResetTable(uint16_t pid);
    /// False when there is no such collection.
    bool ResetTable(uint16_t pid, SectionFilter const& filter);
    bool ResetTable(Key const& key) { return ResetTable(key.first, key.second); }

    /// One period of the monitor.
    void MonitorTables();

    SharedMutex const& GetTableLock() const { return m_SectionAccess.GetTableLock(); }

private:
    /// In monitor periods.
    struct timeoutData_t {
        uint64_t count;
        uint64_t limit;
    };

    struct Collection_t {
        Collection_t(Qen::CSchedule& schedule, SharedMutex const& tableLock) : factory(schedule, {}, tableLock) {}

        TableFactory factory;
        std::optional<timeoutData_t> timeout;
    };

    /// What one SubscribeEach asked for, and the extensions of the tables found so far.
    struct Kind_t {
        TableFilter filter;
        Listener onTable;
        Listener onReset;
        bool alwaysNotify;
        uint64_t limit;
        std::set<uint16_t> extensions{};
        bool full = false;
    };

    /// Listens to the section access while any of its collections has a table listener, or any kind is subscribed.
    struct Pid_t {
        void HandleSection(Section const& section);
        /// Collects the section's table apart when it is of a kind and new.
        void FindTableOfKind(Section const& section);

        TableAccess* owner = nullptr;
        uint16_t pid = 0;
        std::map<SectionFilter, Collection_t> collections;
        std::vector<Kind_t> kinds;
        size_t listeningCollections = 0;
    };

    Pid_t& Entry(uint16_t pid);
    void StartListening(Pid_t& entry);
    void StopListening(Pid_t& entry);
    Collection_t& Obtain(uint16_t pid, SectionFilter const& filter);
    Collection_t* Find(uint16_t pid, SectionFilter const& filter);
    void RemoveIfUnused(uint16_t pid, SectionFilter const& filter);

    Qen::CSchedule& m_Schedule;
    SectionAccess& m_SectionAccess;
    bool m_Paused = false;
    /// Entries stay, since a section delivery under way may still name one.
    std::map<uint16_t, Pid_t> m_Pids;
    ScheduledCall m_Monitor;
};

} // namespace Vyr
