#pragma once

#include <vyr/Export.h>
#include <vyr/ts/section/SectionList.h>

namespace Vyr {

/// The time and date table (ETSI EN 300 468, 5.2.5) as a value.
class VYR_API Tdt {
public:
    static constexpr uint8_t TABLE_ID = 0x70;

    Tdt() = default;
    explicit Tdt(SectionList const& table) { ParseTable(table); }

    /// Fails, changing nothing, only for another table; a TDT of the wrong length gives time 0.
    bool ParseTable(SectionList const& table);
    SectionList CreateTable() const;
    /// Whether the time is other than 0.
    bool GetValid() const { return m_UtcTime != 0; }

    /// UTC_time as carried: 16 bits of modified Julian date, then hhmmss in BCD.
    uint64_t GetUtcTimeRaw() const { return m_UtcTimeRaw; }
    /// Seconds since 1970-01-01 00:00:00 UTC; never set a negative count.
    int64_t GetUtcTime() const { return m_UtcTime; }
    void SetUtcTime(int64_t seconds);

private:
    uint64_t m_UtcTimeRaw = 0;
    int64_t m_UtcTime = 0;
};

} // namespace Vyr
