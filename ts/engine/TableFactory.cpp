#include <vyr/ts/engine/TableFactory.h>

#include <algorithm>

namespace Vyr {
namespace {

// A section of the short form is a table by itself.

size_t SlotOf(Section const& section)
{
    return section.IsLongForm() ? section.GetNumber() : 0;
}

size_t SlotCountOf(Section const& section)
{
    return section.IsLongForm() ? section.GetLastNumber() + size_t{1} : 1;
}

bool IsAcceptable(Section const& section)
{
    return section.IsConsistent() && SlotOf(section) < SlotCountOf(section);
}

bool IsComplete(SectionList const& table)
{
    for (size_t slot = 0; slot < table.GetSectionCount(); ++slot)
        if (!table.PeekSection(slot))
            return false;
    return true;
}

Section const* FindAnySection(SectionList const& table)
{
    for (size_t slot = 0; slot < table.GetSectionCount(); ++slot)
        if (Section const* const section = table.PeekSection(slot))
            return section;
    return nullptr;
}

} // namespace

TableFactory::TableFactory(Qen::CSchedule& schedule, SectionList const& sections, SharedMutex tableLock)
    : m_Sections(sections),
      m_HeldAreChecked(sections.GetSectionCount() == 0),
      m_TableEvent(schedule, {this, &TableFactory::Deliver}, std::move(tableLock))
{}

TableFactory::~TableFactory() = default;

bool TableFactory::HandleSection(Section const& section)
{
    return m_Filter.CheckSection(section) && SetSection(section);
}

bool TableFactory::SetSection(Section const& section)
{
    if (!RepeatsHeldSection(section) && !IsAcceptable(section))
        return false;
    ++m_Activity;

    if (BelongsToAnotherTable(section))
        Restart(section);
    else if (m_State == State_e::AwaitingSections || m_State == State_e::AwaitingReturn)
        Collect(section);
    else if (!m_Sections.PeekSection(SlotOf(section)))
        return false;
    else if (m_State == State_e::AwaitingRepetition && section.GetNumber() == section.GetLastNumber()) {
        m_Valid = true;
        ProcessTable();
    }
    return true;
}

bool TableFactory::RepeatsHeldSection(Section const& section) const
{
    Section const* const held = m_HeldAreChecked ? m_Sections.PeekSection(SlotOf(section)) : nullptr;
    return held && std::ranges::equal(held->PeekData(), section.PeekData());
}

bool TableFactory::BelongsToAnotherTable(Section const& section) const
{
    if (!section.IsLongForm() || m_Sections.GetSectionCount() != SlotCountOf(section))
        return true;
    if (Section const* const held = m_Sections.PeekSection(SlotOf(section));
        held && m_State != State_e::AwaitingSections)
        return held->GetCrc() != section.GetCrc();
    auto const sibling = FindAnySection(m_Sections);
    return sibling && (sibling->GetVersion() != section.GetVersion() ||
                       sibling->GetTableIdExtension() != section.GetTableIdExtension());
}

bool TableFactory::RestartCollectList(Section const& section)
{
    if (!IsAcceptable(section))
        return false;
    ++m_Activity;
    Restart(section);
    return true;
}

void TableFactory::Restart(Section const& section)
{
    m_Sections.SetSectionCount(SlotCountOf(section));
    m_HeldAreChecked = true;
    m_State = State_e::AwaitingSections;
    Collect(section);
}

void TableFactory::Collect(Section const& section)
{
    m_Sections.SetSection(SlotOf(section), section);
    if (IsComplete(m_Sections)) {
        m_Valid = true;
        ProcessTable();
    }
}

void TableFactory::ProcessTable()
{
    m_State = m_AlwaysNotify ? State_e::AwaitingRepetition : State_e::AwaitingChange;
    Post(m_Listeners);
}

void TableFactory::Reset()
{
    m_State = State_e::AwaitingReturn;
    m_Activity = 0;
    m_Valid = false;
    Post(m_ResetListeners);
}

void TableFactory::Post(Listeners const& listeners)
{
    m_PostedTo = &listeners;
    m_PostedSections = m_Sections;
    m_TableEvent.Request();
}

void TableFactory::Deliver()
{
    // A copy, since a listener may end the collection.
    SectionList const table = m_PostedSections;
    (*m_PostedTo)(table);
}

} // namespace Vyr
