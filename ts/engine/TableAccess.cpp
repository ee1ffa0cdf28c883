#include <vyr/ts/engine/TableAccess.h>

#include <qen/Log.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint32_t MONITOR_PERIOD_MS = 1000;

} // namespace

TableAccess::TableAccess(Qen::CSchedule& schedule, SectionAccess& sectionAccess)
    : m_Schedule(schedule),
      m_SectionAccess(sectionAccess),
      m_Monitor(schedule, {this, &TableAccess::MonitorTables}, sectionAccess.GetTableLock())
{}

TableAccess::~TableAccess()
{
    std::lock_guard const lock(*GetTableLock());
    for (auto& [pid, entry] : m_Pids)
        m_SectionAccess.Unsubscribe(pid, {&entry, &Pid_t::HandleSection});
    m_Pids.clear();
}

void TableAccess::Start()
{
    if (!m_Monitor.IsPending())
        m_Monitor.Post(MONITOR_PERIOD_MS, true);
}

void TableAccess::Stop()
{
    m_Monitor.Cancel();
}

void TableAccess::PauseProcessing()
{
    std::lock_guard const lock(*GetTableLock());
    m_Paused = true;
}

void TableAccess::ResumeProcessing()
{
    std::lock_guard const lock(*GetTableLock());
    if (std::exchange(m_Paused, false))
        RestartTableCollection();
}

void TableAccess::RestartTableCollection()
{
    std::lock_guard const lock(*GetTableLock());
    for (auto& [pid, entry] : m_Pids) {
        for (auto& [filter, collection] : entry.collections) {
            collection.factory.Reset();
            if (collection.timeout)
                collection.timeout->count = 0;
        }
    }
}

void TableAccess::Subscribe(uint16_t pid, SectionFilter const& filter, Listener const& listener, bool alwaysNotify)
{
    if (!listener)
        return;
    std::lock_guard const lock(*GetTableLock());
    TableFactory& factory = Obtain(pid, filter).factory;
    if (!factory.HasTableListeners())
        StartListening(Entry(pid));
    factory.SetAlwaysNotify(alwaysNotify);
    factory.Subscribe(listener);
}

void TableAccess::SubscribeReset(uint16_t pid, SectionFilter const& filter, Listener const& listener, uint64_t limit)
{
    std::lock_guard const lock(*GetTableLock());
    auto& [factory, timeout] = Obtain(pid, filter);
    factory.SubscribeReset(listener);
    if (timeout)
        timeout->limit = std::min(timeout->limit, limit);
    else
        timeout = timeoutData_t{0, limit};
}

void TableAccess::Unsubscribe(uint16_t pid, SectionFilter const& filter, Listener const& listener)
{
    std::lock_guard const lock(*GetTableLock());
    Collection_t* const collection = Find(pid, filter);
    if (!collection || !collection->factory.HasTableListeners())
        return;
    collection->factory.Unsubscribe(listener);
    if (!collection->factory.HasTableListeners())
        StopListening(Entry(pid));
    RemoveIfUnused(pid, filter);
}

void TableAccess::UnsubscribeReset(uint16_t pid, SectionFilter const& filter, Listener const& listener)
{
    std::lock_guard const lock(*GetTableLock());
    if (Collection_t* const collection = Find(pid, filter))
        collection->factory.UnsubscribeReset(listener);
    RemoveIfUnused(pid, filter);
}

void TableAccess::UnSubscribeAll(Listener const& listener)
{
    std::lock_guard const lock(*GetTableLock());
    for (auto& [pid, entry] : m_Pids) {
        std::vector<Kind_t> const kinds = entry.kinds;
        for (Kind_t const& kind : kinds)
            if (kind.onTable == listener || kind.onReset == listener)
                UnsubscribeEach(pid, kind.filter, kind.onTable, kind.onReset);
        for (auto next = entry.collections.begin(); next != entry.collections.end();) {
            SectionFilter const filter = (next++)->first;
            Unsubscribe(pid, filter, listener);
            UnsubscribeReset(pid, filter, listener);
        }
    }
}

void TableAccess::SubscribeEach(uint16_t pid, TableFilter const& filter, Listener const& listener,
                                Listener const& onReset, bool alwaysNotify, uint64_t limit)
{
    if (!listener)
        return;
    std::lock_guard const lock(*GetTableLock());
    Pid_t& entry = Entry(pid);
    entry.kinds.push_back({filter, listener, onReset, alwaysNotify, limit});
    StartListening(entry);
}

void TableAccess::UnsubscribeEach(uint16_t pid, TableFilter const& filter, Listener const& listener,
                                  Listener const& onReset)
{
    std::lock_guard const lock(*GetTableLock());
    auto const found = m_Pids.find(pid);
    if (found == m_Pids.end())
        return;
    Pid_t& entry = found->second;
    auto const kind = std::ranges::find_if(entry.kinds, [&](Kind_t const& candidate) {
        return candidate.filter == filter && candidate.onTable == listener && candidate.onReset == onReset;
    });
    if (kind == entry.kinds.end())
        return;
    Kind_t const withdrawn = *kind;
    entry.kinds.erase(kind);
    // The kind still counts as a listener here, so the section access stays subscribed until the end.
    for (uint16_t const extension : withdrawn.extensions) {
        TableFilter const one = OneOf(withdrawn.filter, extension);
        Unsubscribe(pid, one, withdrawn.onTable);
        UnsubscribeReset(pid, one, withdrawn.onReset);
    }
    StopListening(entry);
}

TableFilter TableAccess::OneOf(TableFilter filter, uint16_t extension)
{
    filter.SetTableIdExt(extension);
    return filter;
}

bool TableAccess::GetTable(uint16_t pid, SectionFilter const& filter, SectionList& table)
{
    std::lock_guard const lock(*GetTableLock());
    Collection_t const* const collection = Find(pid, filter);
    if (collection)
        collection->factory.GetTable(table);
    return collection != nullptr;
}

void TableAccess::ResetTable(uint16_t pid)
{
    std::lock_guard const lock(*GetTableLock());
    if (auto const entry = m_Pids.find(pid); entry != m_Pids.end())
        for (auto& [filter, collection] : entry->second.collections)
            collection.factory.Reset();
}

bool TableAccess::ResetTable(uint16_t pid, SectionFilter const& filter)
{
    std::lock_guard const lock(*GetTableLock());
    Collection_t* const collection = Find(pid, filter);
    if (collection)
        collection->factory.Reset();
    return collection != nullptr;
}

void TableAccess::MonitorTables()
{
    std::lock_guard const lock(*GetTableLock());
    if (m_Paused)
        return;
    for (auto& [pid, entry] : m_Pids) {
        for (auto& [filter, collection] : entry.collections) {
            auto& [factory, timeout] = collection;
            if (!timeout || timeout->limit == TABLE_TIMEOUT_INFINITY || !factory.GetValid())
                continue;
            timeout->count = factory.GetActivity() == 0 ? timeout->count + 1 : 0;
            if (timeout->count == timeout->limit)
                factory.Reset();
        }
    }
}

void TableAccess::Pid_t::HandleSection(Section const& section)
{
    if (!kinds.empty())
        FindTableOfKind(section);
    for (auto& [filter, collection] : collections)
        if (collection.factory.HasTableListeners())
            collection.factory.HandleSection(section);
}

void TableAccess::Pid_t::FindTableOfKind(Section const& section)
{
    uint16_t const extension = section.GetTableIdExtension();
    for (Kind_t& kind : kinds) {
        if (kind.extensions.contains(extension) || !kind.filter.CheckSection(section) || !section.IsConsistent())
            continue;
        if (kind.extensions.size() == MAX_TABLES_OF_A_KIND) {
            if (!std::exchange(kind.full, true))
                Qen::MyPrintf("%s()%d: %zu tables of a kind on PID 0x%x, no more are collected\n", __func__, __LINE__,
                              MAX_TABLES_OF_A_KIND, pid);
            continue;
        }
        kind.extensions.insert(extension);
        TableFilter const one = OneOf(kind.filter, extension);
        owner->Subscribe(pid, one, kind.onTable, kind.alwaysNotify);
        owner->SubscribeReset(pid, one, kind.onReset, kind.limit);
    }
}

TableAccess::Pid_t& TableAccess::Entry(uint16_t pid)
{
    Pid_t& entry = m_Pids[pid];
    entry.owner = this;
    entry.pid = pid;
    return entry;
}

void TableAccess::StartListening(Pid_t& entry)
{
    if (entry.listeningCollections++ == 0)
        m_SectionAccess.Subscribe(entry.pid, {&entry, &Pid_t::HandleSection});
}

void TableAccess::StopListening(Pid_t& entry)
{
    if (--entry.listeningCollections == 0)
        m_SectionAccess.Unsubscribe(entry.pid, {&entry, &Pid_t::HandleSection});
}

TableAccess::Collection_t& TableAccess::Obtain(uint16_t pid, SectionFilter const& filter)
{
    Collection_t& collection = Entry(pid).collections.try_emplace(filter, m_Schedule, GetTableLock()).first->second;
    collection.factory.SetFilter(filter);
    return collection;
}

TableAccess::Collection_t* TableAccess::Find(uint16_t pid, SectionFilter const& filter)
{
    auto const entry = m_Pids.find(pid);
    if (entry == m_Pids.end())
        return nullptr;
    auto const found = entry->second.collections.find(filter);
    return found == entry->second.collections.end() ? nullptr : &found->second;
}

void TableAccess::RemoveIfUnused(uint16_t pid, SectionFilter const& filter)
{
    if (Collection_t const* const collection = Find(pid, filter);
        collection && collection->factory.GetSubscriberCount() == 0)
        m_Pids[pid].collections.erase(filter);
}

} // namespace Vyr
