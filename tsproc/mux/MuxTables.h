#pragma once

#include <vyr/ts/section/SectionList.h>
#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include <map>
#include <vector>

namespace Vyr {

/// The multiplexer's tables: built once for each program map, and repeated in cycles.
class MuxTables {
public:
    using Standard = TsTransportGenerator::TsStandard_e;
    using PatInfo_t = TsTransportGenerator::PatInfo_t;

    static unsigned Translate(Program::StreamType_e type, Standard standard);

    MuxTables() { m_Cycle.reserve(TsTransportGenerator::MAX_QUEUE_SIZE); }

    /// Times are microseconds of the stream's position at its bitrate (ETSI TR 101 290 measures repetition so),
    /// intervals are milliseconds.
    void Build(ProgramMap const& programs, PatInfo_t const& patInfo, Standard standard, uint64_t now);
    std::vector<uint16_t> const& GetPids() const { return m_Pids; }
    /// The next packet that is due, or null. A null separates two cycles, so short intervals starve no media.
    TsPacket* TakeDuePacket(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval);
    /// How long the stream may go on before a table is due.
    uint64_t GetTimeBeforeDue(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval) const;

private:
    using Packets = std::vector<TsPacket>;

    /// The version_number of a table: 0 at first, and one more whenever its content changes.
    class Version {
    public:
        /// Writes it into a table built with version 0.
        void Stamp(SectionList const& table);

    private:
        std::vector<unsigned char> m_Content;
        uint8_t m_Number = 0;
    };

    void CreatePat(ProgramMap const& programs, PatInfo_t const& patInfo);
    void CreatePmt(ProgramMap const& programs, Standard standard);
    void CreateSdt(ProgramMap const& programs, PatInfo_t const& patInfo);
    SectionList CreateTvct(ProgramMap const& programs, PatInfo_t const& patInfo);
    void CreateMgt(SectionList const& tvct);
    Packets PacketTableData(SectionList const& table, unsigned pid);
    void SendTableData(uint64_t now, Standard standard, uint32_t patInterval, uint32_t pmtInterval);
    void Offer(Packets& packets);

    Packets m_PatPackets;
    std::multimap<uint16_t, Packets> m_PmtPackets; ///< by PID, which programs may share
    Packets m_SdtPackets;
    Packets m_MgtPackets;
    Packets m_TvctPackets;
    std::vector<uint16_t> m_Pids;

    std::map<uint16_t, Version> m_PmtVersions; ///< by program_number
    Version m_TvctVersion;
    Version m_MgtVersion;

    uint64_t m_LastPatTime = 0;
    uint64_t m_LastPmtTime = 0;
    uint64_t m_LastMgtTime = 0;
    bool m_IsBuilt = false; ///< a map was built before
    std::vector<TsPacket*> m_Cycle;
    size_t m_SentOfCycle = 0;
};

} // namespace Vyr
