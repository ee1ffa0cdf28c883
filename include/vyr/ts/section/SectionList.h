#pragma once

#include <qen/SharedPtr.h>
#include <vyr/Export.h>
#include <vyr/ts/section/Section.h>

#include <vector>

namespace Vyr {

/// The sections of one table, in slots that may be empty. Copies share the Section objects.
class VYR_API SectionList : public IFormattable {
public:
    static constexpr size_t MAX_SECTION_COUNT = 256;

    SectionList() = default;
    SectionList(SectionList const&) = default;

    void Format(std::ostream& stream) const override;
    virtual SectionList& operator=(SectionList const& other);
    /// Replaces the slots by the other's.
    virtual void Clone(SectionList const& other);

    size_t GetSectionCount() const { return m_Sections.size(); }
    /// Makes 1 to 256 empty slots; any other count is refused.
    bool SetSectionCount(size_t count);
    /// Empty when the slot is, or does not exist.
    Qen::CSharedPtr<Section> GetSection(size_t index) const;
    /// The same without a reference of its own: null when the slot is empty, valid while the slot keeps the section.
    Section const* PeekSection(size_t index) const
    {
        return index < m_Sections.size() ? m_Sections[index].Get() : nullptr;
    }
    /// Stores a copy of the section's bytes.
    bool SetSection(size_t index, Section const& section);
    /// Shares the section.
    bool SetSection(size_t index, Qen::CSharedPtr<Section> const& section);

    /// Table-wide fields are read from and written to slot 0 alone. Without a section there the table_id reads 0xFF,
    /// the other fields 0, and setters return false.
    uint8_t GetTableId() const;
    bool SetTableId(uint8_t tableId);
    Section::SectionSyntaxIndicator_e GetSectionSyntaxIndicator() const;
    bool SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e indicator);
    uint16_t GetTableIdExtension() const;
    bool SetTableIdExtension(uint16_t extension);
    uint8_t GetVersion() const;
    bool SetVersion(uint8_t version);
    bool IncrementVersion();
    uint32_t GetCrc() const;
    bool IsCurrent() const;
    bool MakeCurrent();
    bool MakeNext();

    size_t GetTotalPacketsSize() const;
    /// Writes the table as transport packets and returns their number, or 0 when `output` is smaller than
    /// GetTotalPacketsSize. Every continuity_counter is 0: the sender numbers the packets.
    size_t SerializeIntoPackets(ByteSlice const& output, unsigned pid) const;

private:
    /// A view of the section in slot 0; it has no bytes when there is none.
    Section First() const;

    std::vector<Qen::CSharedPtr<Section>> m_Sections;
};

} // namespace Vyr
