#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// The network information table (ETSI EN 300 468, 5.2.1) as a value. Its content comes from parsing alone.
///
/// For an index out of range getters give 0 or an empty Descriptor.
class VYR_API Nit {
public:
    static constexpr uint8_t ACTUAL_TABLE_ID = 0x40;
    static constexpr uint8_t OTHER_TABLE_ID = 0x41;
    static constexpr uint8_t INVALID_TABLE_ID = 0xFF;

    struct TsInfo_t {
        uint16_t transportStreamId = 0;
        uint16_t originalNetworkId = 0;
        DescriptorList descriptors;
    };

    explicit Nit(bool actual) : m_TableId(actual ? ACTUAL_TABLE_ID : OTHER_TABLE_ID) {}
    explicit Nit(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays, and nothing is logged.
    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether the table_id is a NIT's, and a network descriptor or a transport stream is listed.
    bool GetValid() const;

    uint8_t GetTableId() const { return m_TableId; }
    /// Any value but a NIT's stores INVALID_TABLE_ID and fails.
    bool SetTableId(uint8_t tableId);
    uint16_t GetNetworkId() const { return m_NetworkId; }
    void SetNetworkId(uint16_t networkId) { m_NetworkId = networkId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }

    size_t GetNetworkDescriptorCount() const { return m_NetworkDescriptors.GetCount(); }
    Descriptor GetNetworkDescriptorByIndex(size_t index) const { return m_NetworkDescriptors[index]; }
    unsigned GetTsDescriptorCount(size_t stream) const { return GetStream(stream).descriptors.GetCount(); }
    Descriptor GetTsDescriptorByIndex(size_t stream, size_t index) const
    {
        return GetStream(stream).descriptors[index];
    }

private:
    bool ParseSection(ByteView payload);
    TsInfo_t const& GetStream(size_t index) const;

    uint8_t m_TableId = INVALID_TABLE_ID;
    DescriptorList m_NetworkDescriptors;
    std::vector<TsInfo_t> m_Streams;
    uint16_t m_NetworkId = 0xFFFF;
    uint8_t m_Version = 0xFF;
};

} // namespace Vyr
