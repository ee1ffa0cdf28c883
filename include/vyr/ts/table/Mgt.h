#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// The master guide table (ATSC A/65, 6.2) as a value.
///
/// For an index out of range getters give 0 or an empty Descriptor.
class VYR_API Mgt {
public:
    static constexpr uint8_t TABLE_ID = 0xC7;

    /// Values of table_type; any other may occur. They convert to the numbers that GetTableType gives.
    enum MgtTableType_e : uint32_t {
        TVCT_CURRENT = 0x0000,
        CVCT_CURRENT = 0x0002,
        FIRST_EIT = 0x0100,
        LAST_EIT = 0x017F,
        FIRST_RRT = 0x0301,
        LAST_RRT = 0x03FF,
    };

    struct TableInfo_t {
        uint32_t tableType = TVCT_CURRENT;
        uint32_t pid = 0;
        uint32_t version = 0;
        uint32_t numberBytes = 0;
        DescriptorList descriptors;
    };

    Mgt() = default;
    explicit Mgt(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays.
    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether a table is announced.
    bool GetValid() const { return !m_Tables.empty(); }

    uint16_t GetStreamId() const { return m_StreamId; }
    void SetStreamId(uint16_t streamId) { m_StreamId = streamId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }
    unsigned GetProtocolVersion() const { return m_ProtocolVersion; }
    void SetProtocolVersion(unsigned protocolVersion) { m_ProtocolVersion = protocolVersion; }

    unsigned GetTableCount() const { return unsigned(m_Tables.size()); }
    unsigned GetTableType(size_t table) const { return GetTable(table).tableType; }
    unsigned GetTablePid(size_t table) const { return GetTable(table).pid; }
    unsigned GetTableVersion(size_t table) const { return GetTable(table).version; }
    unsigned GetTableNumberBytes(size_t table) const { return GetTable(table).numberBytes; }
    unsigned GetTableDescriptorCount(size_t table) const { return GetTable(table).descriptors.GetCount(); }
    unsigned GetTableDescriptorCount(size_t table, uint8_t tag) const
    {
        return GetTable(table).descriptors.DescriptorExists(tag);
    }
    Descriptor GetTableDescriptorByIndex(size_t table, size_t index) const
    {
        return GetTable(table).descriptors[index];
    }
    void AddTableDescriptor(size_t table, Descriptor const& descriptor);
    void AddTable(TableInfo_t const& table) { m_Tables.push_back(table); }
    unsigned GetEitCount() const;
    /// 0 when no RRT is announced.
    unsigned GetHighestRatingRegion() const;

    unsigned GetDescriptorCount() const { return m_Descriptors.GetCount(); }
    unsigned GetDescriptorCount(uint8_t tag) const { return m_Descriptors.DescriptorExists(tag); }
    Descriptor GetDescriptorByIndex(size_t index) const { return m_Descriptors[index]; }
    /// Occurrences count from 1.
    Descriptor GetDescriptor(uint8_t tag, size_t occurrence) const
    {
        return m_Descriptors.GetDescriptor(tag, occurrence);
    }
    void AddDescriptor(Descriptor const& descriptor) { m_Descriptors.AddDescriptor(descriptor); }

private:
    TableInfo_t const& GetTable(size_t index) const;

    std::vector<TableInfo_t> m_Tables;
    DescriptorList m_Descriptors;
    uint16_t m_StreamId = 0;
    uint8_t m_Version = 0;
    unsigned m_ProtocolVersion = 0;
};

} // namespace Vyr
