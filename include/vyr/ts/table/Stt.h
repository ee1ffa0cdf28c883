#pragma once

#include <vyr/Export.h>
#include <vyr/ts/descriptor/DescriptorList.h>
#include <vyr/ts/section/SectionList.h>

namespace Vyr {

/// The system time table (ATSC A/65, 6.1) as a value. Its fields are kept as carried; nothing is converted to UTC.
class VYR_API Stt {
public:
    static constexpr uint8_t TABLE_ID = 0xCD;

    Stt() = default;
    explicit Stt(SectionList const& table) { ParseTable(table); }

    /// Replaces the content. What was read before a failure stays.
    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether system_time is other than 0.
    bool GetValid() const { return m_SystemTime != 0; }
    /// The section_length that CreateTable writes.
    unsigned GetSectionLength() const;

    uint16_t GetStreamId() const { return m_StreamId; }
    void SetStreamId(uint16_t streamId) { m_StreamId = streamId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }
    unsigned GetProtocolVersion() const { return m_ProtocolVersion; }
    void SetProtocolVersion(unsigned protocolVersion) { m_ProtocolVersion = protocolVersion; }
    /// GPS seconds since 1980-01-06 00:00:00 UTC.
    uint32_t GetSystemTime() const { return m_SystemTime; }
    void SetSystemTime(uint32_t systemTime) { m_SystemTime = systemTime; }
    uint8_t GetGpsUtcOffset() const { return m_GpsUtcOffset; }
    void SetGpsUtcOffset(uint8_t gpsUtcOffset) { m_GpsUtcOffset = gpsUtcOffset; }
    uint16_t GetDayLightSaving() const { return m_DaylightSaving; }
    void SetDayLightSaving(uint16_t daylightSaving) { m_DaylightSaving = daylightSaving; }

    unsigned GetDescriptorCount() const { return m_Descriptors.GetCount(); }
    unsigned GetDescriptorCount(uint8_t tag) const { return m_Descriptors.DescriptorExists(tag); }
    Descriptor GetDescriptorByIndex(size_t index) const { return m_Descriptors[index]; }

private:
    bool ParseSection(ByteView payload);

    DescriptorList m_Descriptors;
    uint16_t m_StreamId = 0;
    uint8_t m_Version = 0;
    unsigned m_ProtocolVersion = 0xFFFFFFFF;
    uint32_t m_SystemTime = 0;
    uint8_t m_GpsUtcOffset = 0;
    uint16_t m_DaylightSaving = 0;
};

} // namespace Vyr
