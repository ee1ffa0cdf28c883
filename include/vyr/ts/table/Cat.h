#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

namespace Vyr {

/// The conditional access table (ISO/IEC 13818-1, 2.4.4.6) as a value.
class VYR_API Cat {
public:
    static constexpr uint8_t TABLE_ID = 0x01;

    Cat() = default;
    explicit Cat(SectionList const& table) { Parse(table); }

    /// Replaces the content. A table without descriptors fails too. What was read before a failure stays.
    bool Parse(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether a descriptor is held.
    bool GetValid() const { return m_Descriptors.GetCount() != 0; }

    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }

    unsigned GetDescriptorCount() const { return m_Descriptors.GetCount(); }
    /// The number of descriptors with that tag.
    unsigned DescriptorExists(uint8_t tag) const { return m_Descriptors.DescriptorExists(tag); }
    /// Occurrences count from 1.
    Descriptor GetDescriptorByTag(uint8_t tag, size_t occurrence) const
    {
        return m_Descriptors.GetDescriptor(tag, occurrence);
    }
    Descriptor GetDescriptorByIndex(size_t index) const { return m_Descriptors[index]; }
    void AddDescriptor(Descriptor const& descriptor) { m_Descriptors.AddDescriptor(descriptor); }

private:
    uint8_t m_Version = 0;
    DescriptorList m_Descriptors;
};

} // namespace Vyr
