#include <vyr/ts/engine/SectionAccess.h>

namespace Vyr {

SectionAccess::SectionAccess(Qen::CSchedule& schedule, Demultiplexer& demultiplexer)
    : m_Schedule(schedule), m_Demultiplexer(demultiplexer)
{}

SectionAccess::~SectionAccess()
{
    std::lock_guard const lock(*m_TableLock);
    for (auto& [pid, factory] : m_Factories)
        m_Demultiplexer.Unsubscribe(pid, {&factory, &SectionFactory::SetPacket});
    m_Factories.clear();
}

void SectionAccess::Subscribe(uint16_t pid, Listener const& listener)
{
    std::lock_guard const lock(*m_TableLock);
    auto const [entry, isNew] = m_Factories.try_emplace(pid, m_Schedule, m_TableLock);
    entry->second.Subscribe(listener);
    if (isNew)
        m_Demultiplexer.Subscribe(pid, {&entry->second, &SectionFactory::SetPacket});
}

void SectionAccess::Unsubscribe(uint16_t pid, Listener const& listener)
{
    std::lock_guard const lock(*m_TableLock);
    auto const entry = m_Factories.find(pid);
    if (entry == m_Factories.end())
        return;
    SectionFactory& factory = entry->second;
    factory.Unsubscribe(listener);
    if (factory.GetSubscriberCount() == 0) {
        m_Demultiplexer.Unsubscribe(pid, {&factory, &SectionFactory::SetPacket});
        m_Factories.erase(entry);
    }
}

void SectionAccess::UnsubscribeAll(Listener const& listener)
{
    std::lock_guard const lock(*m_TableLock);
    for (auto next = m_Factories.begin(); next != m_Factories.end();)
        Unsubscribe((next++)->first, listener);
}

} // namespace Vyr
