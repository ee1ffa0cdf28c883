#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/engine/TableWatcher.h>

namespace Vyr {

/// Watches the MGT, the virtual channel tables that it announces, and the STT (ATSC A/65). For threads see
/// TableWatcher.
///
/// Each changed MGT withdraws the other tables, which reports them RESET, and registers them anew; a lost MGT only
/// withdraws them. By default the MGT times out after 4 seconds and the others never.
class VYR_API PsipAccess : public TableWatcher {
public:
    enum class PsipTable_e { MGT = 0, TVCT = 1, CVCT = 3, STT = 4 };
    using PsipChange_e = TableChange_e;

    static constexpr uint16_t BASE_PID = 0x1FFB;

    /// With `alwaysNotify` every repetition of a table is reported, as UNCHANGED.
    PsipAccess(TableAccess& tableAccess, bool alwaysNotify);
    /// Notifies nobody.
    ~PsipAccess();

    void Start();
    /// Withdraws the MGT alone, and stops the monitor of the table access, for all its users.
    void Stop();
    void SetTimeout(PsipTable_e table, unsigned seconds);
    /// The next TVCT that is delivered counts as changed. It does not cause a delivery.
    void ClearTvctCrc();

    void Subscribe(PsipTable_e table, PsipChange_e change, Listener const& listener);
    void Unsubscribe(PsipTable_e table, PsipChange_e change, Listener const& listener);

    /// Each first withdraws its table. Of several entries for one table in the MGT, the last holds.
    void RegisterTvct(SectionList const& mgt);
    void RegisterCvct(SectionList const& mgt);
    void RegisterStt(SectionList const& mgt);
    void UnregisterTvct() { Unregister(m_Tvct); }
    void UnregisterCvct() { Unregister(m_Cvct); }
    void UnregisterStt() { Unregister(m_Stt); }
    void UnregisterAll();
    /// Event information tables are not collected.
    void RegisterEit() {}
    void UnregisterEit() {}

    /// The listeners given to the table access, which calls them with the table lock held.
    void HandleMgt(SectionList const& sections);
    void HandleTvct(SectionList const& sections);
    void HandleCvct(SectionList const& sections);
    void HandleStt(SectionList const& sections);
    void HandleMgtReset(SectionList const& sections);
    void HandleTvctReset(SectionList const& sections);
    void HandleCvctReset(SectionList const& sections);
    void HandleSttReset(SectionList const& sections);

private:
    std::array<Watch_t*, 4> GetWatches() { return {&m_Mgt, &m_Tvct, &m_Cvct, &m_Stt}; }
    void RegisterVct(Watch_t& watch, SectionList const& mgt, unsigned tableType, uint8_t tableId);
    void Unregister(Watch_t& watch);

    Watch_t m_Mgt;
    Watch_t m_Tvct;
    Watch_t m_Cvct;
    Watch_t m_Stt;
    LogLimiter m_InvalidTvctLog;
    LogLimiter m_InvalidCvctLog;
    LogLimiter m_SttLog;
    LogLimiter m_InvalidSttLog;
};

} // namespace Vyr
