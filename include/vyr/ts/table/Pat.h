#pragma once

#include <vyr/Export.h>
#include <vyr/ts/section/SectionList.h>

#include <vector>

namespace Vyr {

/// The program association table (ISO/IEC 13818-1, 2.4.4.3) as a value.
class VYR_API Pat {
public:
    static constexpr uint8_t TABLE_ID = 0x00;
    /// What look-ups give when there is no such program.
    static constexpr unsigned NOT_FOUND = 0xFFFFFFFF;
    static constexpr size_t NO_INDEX = 0xFFFF;
    static constexpr uint16_t NO_NIT_PID = 0xFFFF;

    struct ProgList_t {
        uint16_t programNumber = 0;
        uint16_t pid = 0;
    };

    Pat() = default;
    explicit Pat(SectionList const& table) { ParseTable(table); }

    bool ParseTable(SectionList const& table);
    /// One section, or none when the content outgrows its length fields.
    SectionList CreateTable() const;
    /// Whether a program is listed. Program 0 is the NIT entry, and never counts as one.
    bool GetValid() const { return !m_Programs.empty(); }

    uint16_t GetStreamId() const { return m_StreamId; }
    void SetStreamId(uint16_t streamId) { m_StreamId = streamId; }
    uint8_t GetVersion() const { return m_Version; }
    void SetVersion(uint8_t version) { m_Version = version; }
    bool GetNitPresent() const { return m_NitPid != NO_NIT_PID; }
    uint16_t GetNitPid() const { return m_NitPid; }
    void SetNitPid(uint16_t nitPid) { m_NitPid = nitPid; }

    size_t GetProgramCount() const { return m_Programs.size(); }
    unsigned GetProgramNumberFromIndex(size_t index) const;
    unsigned GetPidFromIndex(size_t index) const;
    unsigned GetPidFromProgramNumber(uint16_t programNumber) const;
    size_t GetIndexFromProgramNumber(uint16_t programNumber) const;
    /// Several programs may share one PMT PID.
    std::vector<uint16_t> GetProgramNumbersFromPid(uint16_t pid) const;
    std::vector<size_t> GetIndexFromPid(uint16_t pid) const;
    void AddProgram(uint16_t programNumber, uint16_t pid) { m_Programs.push_back({programNumber, pid}); }

private:
    std::vector<ProgList_t> m_Programs;
    uint16_t m_NitPid = NO_NIT_PID;
    uint16_t m_StreamId = 0xFFFF;
    uint8_t m_Version = 0xFF;
};

} // namespace Vyr
