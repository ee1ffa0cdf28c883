#include <vyr/ts/section/SectionList.h>

#include <ostream>
#include <string>

namespace Vyr {

SectionList& SectionList::operator=(SectionList const& other)
{
    Clone(other);
    return *this;
}

void SectionList::Clone(SectionList const& other)
{
    m_Sections = other.m_Sections;
}

bool SectionList::SetSectionCount(size_t count)
{
    if (count == 0 || count > MAX_SECTION_COUNT)
        return false;
    m_Sections.assign(count, {});
    return true;
}

Qen::CSharedPtr<Section> SectionList::GetSection(size_t index) const
{
    return index < m_Sections.size() ? m_Sections[index] : Qen::CSharedPtr<Section>();
}

bool SectionList::SetSection(size_t index, Section const& section)
{
    return SetSection(index, Qen::MakeShared<Section>(section, true));
}

bool SectionList::SetSection(size_t index, Qen::CSharedPtr<Section> const& section)
{
    if (index >= m_Sections.size())
        return false;
    m_Sections[index] = section;
    return true;
}

Section SectionList::First() const
{
    return !m_Sections.empty() && m_Sections[0] ? *m_Sections[0] : Section();
}

uint8_t SectionList::GetTableId() const
{
    constexpr uint8_t FORBIDDEN_TABLE_ID = 0xFF; // 0 would pass for a PAT
    Section const first = First();
    return first.PeekData().empty() ? FORBIDDEN_TABLE_ID : first.GetTableId();
}

bool SectionList::SetTableId(uint8_t tableId)
{
    return First().SetTableId(tableId);
}

Section::SectionSyntaxIndicator_e SectionList::GetSectionSyntaxIndicator() const
{
    return First().GetSectionSyntaxIndicator();
}

bool SectionList::SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e indicator)
{
    return First().SetSectionSyntaxIndicator(indicator);
}

uint16_t SectionList::GetTableIdExtension() const
{
    return First().GetTableIdExtension();
}

bool SectionList::SetTableIdExtension(uint16_t extension)
{
    return First().SetTableIdExtension(extension);
}

uint8_t SectionList::GetVersion() const
{
    return First().GetVersion();
}

bool SectionList::SetVersion(uint8_t version)
{
    return First().SetVersion(version);
}

bool SectionList::IncrementVersion()
{
    return First().IncrementVersion();
}

uint32_t SectionList::GetCrc() const
{
    return First().GetCrc();
}

bool SectionList::IsCurrent() const
{
    return First().IsCurrent();
}

bool SectionList::MakeCurrent()
{
    return First().MakeCurrent();
}

bool SectionList::MakeNext()
{
    return First().MakeNext();
}

size_t SectionList::GetTotalPacketsSize() const
{
    size_t count = 0;
    for (auto const& section : m_Sections)
        count += section ? section->GetPacketCount() : 0;
    return count * TsPacket::SIZE;
}

size_t SectionList::SerializeIntoPackets(ByteSlice const& output, unsigned pid) const
{
    if (output.size() < GetTotalPacketsSize())
        return 0;
    size_t count = 0;
    for (auto const& section : m_Sections) {
        for (size_t part = 0; section && part < section->GetPacketCount(); ++part) {
            TsPacket packet(output.Sub(count++ * TsPacket::SIZE, TsPacket::SIZE));
            packet.InitHeader(pid, part == 0);
            section->GetPacket(packet, part);
        }
    }
    return count;
}

void SectionList::Format(std::ostream& stream) const
{
    for (size_t index = 0; index < m_Sections.size(); ++index) {
        stream << "Section #" << std::to_string(index) << '\n';
        if (m_Sections[index])
            m_Sections[index]->Format(stream);
    }
}

} // namespace Vyr
