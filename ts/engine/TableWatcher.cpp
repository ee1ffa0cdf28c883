#include <vyr/ts/engine/TableWatcher.h>

namespace Vyr {

TableWatcher::TableWatcher(TableAccess& tableAccess, bool alwaysNotify)
    : m_TableAccess(tableAccess), m_AlwaysNotify(alwaysNotify)
{}

TableWatcher::~TableWatcher() = default;

TableFilter TableWatcher::CurrentTableFilter(uint8_t tableId, std::optional<Section::PrivateIndicator_e> indicator)
{
    TableFilter filter;
    filter.SetTableId(tableId);
    filter.SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e::Long);
    filter.SetCurrentNext(1);
    if (indicator)
        filter.SetPrivateIndicator(*indicator);
    return filter;
}

std::unique_lock<Qen::CMutex> TableWatcher::Lock() const
{
    return std::unique_lock(*m_TableAccess.GetTableLock());
}

void TableWatcher::AddListener(unsigned table, TableChange_e change, Listener const& listener, uint16_t program)
{
    auto const lock = Lock();
    m_Listeners[{table, change, program}].Subscribe(listener);
}

void TableWatcher::RemoveListener(unsigned table, TableChange_e change, Listener const& listener, uint16_t program)
{
    auto const lock = Lock();
    auto const entry = m_Listeners.find({table, change, program});
    if (entry != m_Listeners.end() && entry->second.Unsubscribe(listener) && entry->second.IsEmpty())
        m_Listeners.erase(entry);
}

void TableWatcher::SetTimeoutOf(std::span<Watch_t* const> watches, unsigned table, unsigned seconds)
{
    auto const lock = Lock();
    for (Watch_t* watch : watches)
        if (watch->table == table)
            watch->timeout = seconds;
}

void TableWatcher::Notify(unsigned table, TableChange_e change, SectionList const& sections, uint16_t program)
{
    if (auto const entry = m_Listeners.find({table, change, program}); entry != m_Listeners.end())
        entry->second(sections);
    if (program != ANY_PROGRAM)
        Notify(table, change, sections, ANY_PROGRAM);
}

void TableWatcher::Register(Watch_t& watch, uint16_t pid, TableFilter const& filter)
{
    if (std::exchange(watch.registered, true))
        return;
    watch.pid = pid;
    watch.filter = filter;
    if (watch.eachExtension)
        return m_TableAccess.SubscribeEach(pid, filter, watch.onTable, watch.onReset, m_AlwaysNotify, watch.timeout);
    m_TableAccess.Subscribe(pid, filter, watch.onTable, m_AlwaysNotify);
    m_TableAccess.SubscribeReset(pid, filter, watch.onReset, watch.timeout);
}

void TableWatcher::Withdraw(Watch_t& watch)
{
    if (!std::exchange(watch.registered, false))
        return;
    if (watch.eachExtension)
        return m_TableAccess.UnsubscribeEach(watch.pid, watch.filter, watch.onTable, watch.onReset);
    m_TableAccess.Unsubscribe(watch.pid, watch.filter, watch.onTable);
    m_TableAccess.UnsubscribeReset(watch.pid, watch.filter, watch.onReset);
}

SectionList TableWatcher::GetHeldSections(Watch_t const& watch) const
{
    SectionList held;
    m_TableAccess.GetTable(watch.pid, watch.filter, held);
    return held;
}

TableChange_e TableWatcher::TrackCrc(Watch_t& watch, SectionList const& sections)
{
    uint32_t const crc = sections.GetCrc();
    return std::exchange(watch.crc, crc) == crc ? TableChange_e::UNCHANGED : TableChange_e::CHANGED;
}

void TableWatcher::ReportValid(Watch_t& watch, SectionList const& sections)
{
    Notify(watch.table, TrackCrc(watch, sections), sections);
}

void TableWatcher::ReportInvalid(Watch_t& watch)
{
    SectionList const held = GetHeldSections(watch);
    watch.crc.reset();
    Notify(watch.table, held.GetSectionCount() > 0 ? TableChange_e::RESET : TableChange_e::INVALID, held);
}

void TableWatcher::ReportReset(Watch_t& watch, SectionList const& sections)
{
    watch.crc.reset();
    Notify(watch.table, TableChange_e::RESET, sections);
}

} // namespace Vyr
