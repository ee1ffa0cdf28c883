#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/ts/engine/TableWatcher.h>
#include <vyr/ts/table/Pat.h>

namespace Vyr {

/// Watches the PAT, the CAT and the PMT of every program in the PAT (ISO/IEC 13818-1). For threads see TableWatcher.
///
/// By default the PAT times out after 4 seconds, the others after 5. A PMT is RESET also when its program leaves the
/// PAT or moves to another PID, and when the PAT is lost. Neither a PMT nor the CAT is ever INVALID.
class VYR_API PsiAccess : public TableWatcher {
public:
    enum class PsiTable_e { PAT, PMT, CAT };
    using PsiChange_e = TableChange_e;

    static constexpr uint16_t PAT_PID = 0x0000;
    static constexpr uint16_t CAT_PID = 0x0001;

    /// With `alwaysNotify` every repetition of a table is reported, as UNCHANGED.
    PsiAccess(TableAccess& tableAccess, bool alwaysNotify);
    /// Notifies nobody.
    ~PsiAccess();

    /// The first PAT after Start always counts as changed.
    void Start();
    /// Reports RESET for every PMT that has been collected.
    void Stop();
    void SetTimeout(PsiTable_e table, unsigned seconds);

    /// `program` selects one program's PMT, or with 0 every PMT. It is ignored for the other tables.
    void Subscribe(PsiTable_e table, PsiChange_e change, Listener const& listener, uint16_t program = ANY_PROGRAM);
    void Unsubscribe(PsiTable_e table, PsiChange_e change, Listener const& listener, uint16_t program = ANY_PROGRAM);

    /// Does nothing for a program that is known already.
    void RegisterPmt(unsigned program, unsigned pid);
    /// Stops collecting the PMT; the program stays known until a PAT drops it.
    void UnregisterPmt(unsigned program);
    /// Registers, moves and withdraws PMTs to agree with the PAT.
    void UpdatePmtRegistration(Pat const& pat);
    void ClearAllPmts();

    /// The listeners given to the table access, which calls them with the table lock held.
    void HandlePat(SectionList const& sections);
    void HandlePmt(SectionList const& sections);
    void HandleCat(SectionList const& sections);
    void HandlePatReset(SectionList const& sections);
    void HandlePmtReset(SectionList const& sections);
    void HandleCatReset(SectionList const& sections);

private:
    Watch_t m_Pat;
    Watch_t m_Cat;
    /// What each program's watch starts from.
    Watch_t m_NewPmt;
    std::map<uint16_t, Watch_t> m_Pmts;
    LogLimiter m_InvalidPatLog;
    LogLimiter m_InvalidCatLog;
    LogLimiter m_InvalidPmtLog;
};

} // namespace Vyr
