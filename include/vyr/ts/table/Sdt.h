#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// The service description table of the actual transport stream (ETSI EN 300 468, 5.2.3) as a value.
///
/// For an index out of range getters give 0 or an empty Descriptor.
class VYR_API Sdt {
public:
    static constexpr uint8_t TABLE_ID = 0x42;

    struct ServiceInfo_t {
        DescriptorList descriptors;
        uint32_t runningStatus = 0;
        uint16_t serviceId = 0;
        bool eitScheduleFlag = false;
        bool eitPresentFollowingFlag = false;
        bool freeCaMode = false;
    };

    Sdt() = default;
    explicit Sdt(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays. A descriptor that runs past its service's loop is
    /// logged and kept, with zeros for the bytes it lacks.
    bool ParseTable(SectionList const& table);
    /// As many sections of at most 1024 bytes as the services need; a larger service gets a longer section to itself.
    /// None when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether a service is listed.
    bool GetValid() const { return !m_Services.empty(); }

    uint16_t GetStreamId() const { return m_StreamId; }
    void SetStreamId(uint16_t streamId) { m_StreamId = streamId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }
    /// 0xFFFFFFFF while no service is listed.
    unsigned GetOriginalNetworkId() const { return GetValid() ? m_OriginalNetworkId : 0xFFFFFFFF; }
    void SetOriginalNetworkId(uint16_t networkId) { m_OriginalNetworkId = networkId; }

    size_t GetServiceCount() const { return m_Services.size(); }
    uint16_t GetServiceIdByIndex(size_t service) const { return GetService(service).serviceId; }
    bool GetEitScheduleFlagByIndex(size_t service) const { return GetService(service).eitScheduleFlag; }
    bool GetEitPresentFollowingFlagByIndex(size_t service) const { return GetService(service).eitPresentFollowingFlag; }
    uint8_t GetRunningStatusByIndex(size_t service) const { return uint8_t(GetService(service).runningStatus); }
    bool GetFreeCaModeByIndex(size_t service) const { return GetService(service).freeCaMode; }
    unsigned GetServiceDescriptorCount(size_t service) const { return GetService(service).descriptors.GetCount(); }
    Descriptor GetServiceDescriptorByIndex(size_t service, size_t index) const
    {
        return GetService(service).descriptors[index];
    }
    void AddService(ServiceInfo_t service) { m_Services.push_back(std::move(service)); }

private:
    bool ParseSection(ByteView payload);
    ServiceInfo_t const& GetService(size_t index) const;

    std::vector<ServiceInfo_t> m_Services;
    uint16_t m_OriginalNetworkId = 0;
    uint16_t m_StreamId = 0xFFFF;
    uint8_t m_Version = 0xFF;
};

} // namespace Vyr
