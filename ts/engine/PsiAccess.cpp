#include <vyr/ts/engine/PsiAccess.h>

#include <vyr/ts/table/Cat.h>
#include <vyr/ts/table/Pmt.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

using enum PsiAccess::PsiTable_e;

constexpr auto NOT_PRIVATE = Section::PrivateIndicator_e::Clear;

} // namespace

PsiAccess::PsiAccess(TableAccess& tableAccess, bool alwaysNotify)
    : TableWatcher(tableAccess, alwaysNotify),
      m_Pat{unsigned(PAT), {this, &PsiAccess::HandlePat}, {this, &PsiAccess::HandlePatReset}, 4},
      m_Cat{unsigned(CAT), {this, &PsiAccess::HandleCat}, {this, &PsiAccess::HandleCatReset}, 5},
      m_NewPmt{unsigned(PMT), {this, &PsiAccess::HandlePmt}, {this, &PsiAccess::HandlePmtReset}, 5}
{}

PsiAccess::~PsiAccess()
{
    auto const lock = Lock();
    Withdraw(m_Pat);
    Withdraw(m_Cat);
    for (auto& [program, watch] : m_Pmts)
        Withdraw(watch);
}

void PsiAccess::Start()
{
    auto const lock = Lock();
    if (!m_Pat.registered)
        m_Pat.crc.reset(); // only a changed PAT registers PMTs
    Register(m_Pat, PAT_PID, CurrentTableFilter(Pat::TABLE_ID, NOT_PRIVATE));
    Register(m_Cat, CAT_PID, CurrentTableFilter(Cat::TABLE_ID, NOT_PRIVATE));
}

void PsiAccess::Stop()
{
    auto const lock = Lock();
    Withdraw(m_Pat);
    Withdraw(m_Cat);
    ClearAllPmts();
}

void PsiAccess::SetTimeout(PsiTable_e table, unsigned seconds)
{
    SetTimeoutOf(std::array{&m_Pat, &m_NewPmt, &m_Cat}, unsigned(table), seconds);
}

void PsiAccess::Subscribe(PsiTable_e table, PsiChange_e change, Listener const& listener, uint16_t program)
{
    AddListener(unsigned(table), change, listener, table == PMT ? program : ANY_PROGRAM);
}

void PsiAccess::Unsubscribe(PsiTable_e table, PsiChange_e change, Listener const& listener, uint16_t program)
{
    RemoveListener(unsigned(table), change, listener, table == PMT ? program : ANY_PROGRAM);
}

void PsiAccess::RegisterPmt(unsigned program, unsigned pid)
{
    auto const lock = Lock();
    auto const [entry, isNew] = m_Pmts.try_emplace(uint16_t(program), m_NewPmt);
    if (!isNew)
        return;
    TableFilter filter = CurrentTableFilter(Pmt::TABLE_ID, NOT_PRIVATE);
    filter.SetTableIdExt(program);
    filter.SetLastSectionNumber(0);
    Register(entry->second, uint16_t(pid), filter);
}

void PsiAccess::UnregisterPmt(unsigned program)
{
    auto const lock = Lock();
    if (auto const entry = m_Pmts.find(uint16_t(program)); entry != m_Pmts.end())
        Withdraw(entry->second);
}

void PsiAccess::UpdatePmtRegistration(Pat const& pat)
{
    std::map<uint16_t, unsigned> pids;
    for (size_t index = 0; index < pat.GetProgramCount(); ++index)
        pids[uint16_t(pat.GetProgramNumberFromIndex(index))] = pat.GetPidFromIndex(index);

    auto const lock = Lock();
    std::map<uint16_t, Watch_t> outdated;
    for (auto next = m_Pmts.begin(); next != m_Pmts.end();) {
        auto const entry = next++;
        if (auto const listed = pids.find(entry->first); listed == pids.end() || listed->second != entry->second.pid)
            outdated.insert(m_Pmts.extract(entry));
    }
    for (auto const& [program, pid] : pids)
        RegisterPmt(program, pid);

    // Listeners run last, so that what they change, by Stop for one, is not undone.
    for (auto& [program, watch] : outdated) {
        if (SectionList const held = GetHeldSections(watch); held.GetSectionCount() > 0)
            Notify(unsigned(PMT), PsiChange_e::RESET, held, program);
        Withdraw(watch);
    }
}

void PsiAccess::ClearAllPmts()
{
    UpdatePmtRegistration(Pat());
}

void PsiAccess::HandlePat(SectionList const& sections)
{
    Pat const pat(sections);
    if (!pat.GetValid()) {
        m_InvalidPatLog.Print("%s()%d: Received invalid PAT.", __func__, __LINE__);
        ClearAllPmts();
        return ReportInvalid(m_Pat);
    }
    PsiChange_e const change = TrackCrc(m_Pat, sections);
    if (change == PsiChange_e::CHANGED)
        UpdatePmtRegistration(pat);
    Notify(m_Pat.table, change, sections);
}

void PsiAccess::HandlePatReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: PAT timed out", __func__, __LINE__);
    ClearAllPmts();
    ReportReset(m_Pat, sections);
}

void PsiAccess::HandleCat(SectionList const& sections)
{
    if (Cat(sections).GetValid())
        return ReportValid(m_Cat, sections);
    m_InvalidCatLog.Print("%s()%d: Received invalid CAT.", __func__, __LINE__);
    m_Cat.crc.reset();
    if (SectionList const held = GetHeldSections(m_Cat); held.GetSectionCount() > 0)
        ReportReset(m_Cat, held);
}

void PsiAccess::HandleCatReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: CAT timed out", __func__, __LINE__);
    ReportReset(m_Cat, sections);
}

void PsiAccess::HandlePmt(SectionList const& sections)
{
    uint16_t const program = sections.GetTableIdExtension();
    PsiChange_e change = PsiChange_e::CHANGED;
    if (!Pmt(sections).GetValid()) {
        m_InvalidPmtLog.Print("%s()%d: Received invalid PMT", __func__, __LINE__);
        change = PsiChange_e::RESET;
    } else if (auto const entry = m_Pmts.find(program); entry != m_Pmts.end()) {
        change = TrackCrc(entry->second, sections);
    }
    Notify(unsigned(PMT), change, sections, program);
}

void PsiAccess::HandlePmtReset(SectionList const& sections)
{
    uint16_t const program = sections.GetTableIdExtension();
    Qen::MyPrintf("%s()%d: PMT %d timed out", __func__, __LINE__, program);
    if (auto const entry = m_Pmts.find(program); entry != m_Pmts.end())
        entry->second.crc.reset();
    Notify(unsigned(PMT), PsiChange_e::RESET, sections, program);
}

} // namespace Vyr
