#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/engine/TableWatcher.h>

namespace Vyr {

/// Watches the SDT of the actual stream, the TDT and the NITs (ETSI EN 300 468). For threads see TableWatcher.
///
/// Every TDT is CHANGED, and by default it never times out; the others do after 10 seconds. The NIT of each other
/// network is a table of its own (ETSI EN 300 468, 5.2.1): it is collected, compared and timed out apart from those of
/// the other networks, and listeners tell them apart by the network_id of its sections (a reset list may lack the
/// first).
class VYR_API SiAccess : public TableWatcher {
public:
    enum class SiTable_e { SDT = 0, TDT = 2, NIT_ACTUAL = 3, NIT_OTHER = 4 };
    using SiChange_e = TableChange_e;

    static constexpr uint16_t NIT_PID = 0x0010;
    static constexpr uint16_t SDT_PID = 0x0011;
    static constexpr uint16_t TDT_PID = 0x0014;

    /// With `alwaysNotify` every repetition of a table is reported, as UNCHANGED.
    SiAccess(TableAccess& tableAccess, bool alwaysNotify);
    ~SiAccess();

    void Start();
    /// The CRCs are remembered: after the next Start the same tables are UNCHANGED.
    void Stop();
    void SetTimeout(SiTable_e table, unsigned seconds);
    /// Resets every collection on the SDT's PID: the SDT is reported RESET, and the next one CHANGED.
    void ClearSdtCrc();

    void Subscribe(SiTable_e table, SiChange_e change, Listener const& listener);
    void Unsubscribe(SiTable_e table, SiChange_e change, Listener const& listener);

    /// The listeners given to the table access, which calls them with the table lock held.
    void HandleSdt(SectionList const& sections);
    void HandleTdt(SectionList const& sections);
    void HandleNitActual(SectionList const& sections);
    void HandleNitOther(SectionList const& sections);
    void HandleSdtReset(SectionList const& sections);
    void HandleTdtReset(SectionList const& sections);
    void HandleNitActualReset(SectionList const& sections);
    void HandleNitOtherReset(SectionList const& sections);

private:
    std::array<Watch_t*, 4> GetWatches() { return {&m_Sdt, &m_Tdt, &m_NitActual, &m_NitOther}; }
    /// The CRC of one network's table, and the filter under which it is held.
    Watch_t& NetworkOf(SectionList const& sections);

    Watch_t m_Sdt;
    Watch_t m_Tdt;
    Watch_t m_NitActual;
    Watch_t m_NitOther;
    std::map<uint16_t, Watch_t> m_OtherNetworks;
    LogLimiter m_InvalidSdtLog;
    LogLimiter m_InvalidTdtLog;
    LogLimiter m_InvalidNitActualLog;
    LogLimiter m_InvalidNitOtherLog;
};

} // namespace Vyr
