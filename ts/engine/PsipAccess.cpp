#include <vyr/ts/engine/PsipAccess.h>

#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Stt.h>
#include <vyr/ts/table/Vct.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

using enum PsipAccess::PsipTable_e;

constexpr auto PRIVATE = Section::PrivateIndicator_e::Set;

bool IsValidVct(SectionList const& sections, uint8_t tableId)
{
    Vct const vct(sections);
    return vct.GetValid() && vct.GetTableId() == tableId;
}

} // namespace

PsipAccess::PsipAccess(TableAccess& tableAccess, bool alwaysNotify)
    : TableWatcher(tableAccess, alwaysNotify),
      m_Mgt{unsigned(MGT), {this, &PsipAccess::HandleMgt}, {this, &PsipAccess::HandleMgtReset}, 4},
      m_Tvct{unsigned(TVCT), {this, &PsipAccess::HandleTvct}, {this, &PsipAccess::HandleTvctReset}},
      m_Cvct{unsigned(CVCT), {this, &PsipAccess::HandleCvct}, {this, &PsipAccess::HandleCvctReset}},
      m_Stt{unsigned(STT), {this, &PsipAccess::HandleStt}, {this, &PsipAccess::HandleSttReset}}
{}

PsipAccess::~PsipAccess()
{
    auto const lock = Lock();
    for (Watch_t* watch : GetWatches())
        Withdraw(*watch);
}

void PsipAccess::Start()
{
    TableFilter filter = CurrentTableFilter(Mgt::TABLE_ID, PRIVATE);
    filter.SetTableIdExt(0);
    filter.SetLastSectionNumber(0);

    auto const lock = Lock();
    Register(m_Mgt, BASE_PID, filter);
}

void PsipAccess::Stop()
{
    auto const lock = Lock();
    GetTableAccess().Stop();
    Withdraw(m_Mgt);
}

void PsipAccess::SetTimeout(PsipTable_e table, unsigned seconds)
{
    SetTimeoutOf(GetWatches(), unsigned(table), seconds);
}

void PsipAccess::ClearTvctCrc()
{
    auto const lock = Lock();
    m_Tvct.crc.reset();
}

void PsipAccess::Subscribe(PsipTable_e table, PsipChange_e change, Listener const& listener)
{
    AddListener(unsigned(table), change, listener);
}

void PsipAccess::Unsubscribe(PsipTable_e table, PsipChange_e change, Listener const& listener)
{
    RemoveListener(unsigned(table), change, listener);
}

void PsipAccess::RegisterTvct(SectionList const& mgt)
{
    RegisterVct(m_Tvct, mgt, Mgt::TVCT_CURRENT, Vct::TERRESTRIAL_TABLE_ID);
}

void PsipAccess::RegisterCvct(SectionList const& mgt)
{
    RegisterVct(m_Cvct, mgt, Mgt::CVCT_CURRENT, Vct::CABLE_TABLE_ID);
}

void PsipAccess::RegisterVct(Watch_t& watch, SectionList const& mgt, unsigned tableType, uint8_t tableId)
{
    auto const lock = Lock();
    Unregister(watch);
    Mgt const guide(mgt);
    for (size_t entry = guide.GetTableCount(); entry-- > 0;) {
        if (guide.GetTableType(entry) == tableType) {
            TableFilter filter = CurrentTableFilter(tableId, PRIVATE);
            filter.SetVersion(guide.GetTableVersion(entry));
            return Register(watch, uint16_t(guide.GetTablePid(entry)), filter);
        }
    }
}

void PsipAccess::RegisterStt(SectionList const&)
{
    TableFilter filter = CurrentTableFilter(Stt::TABLE_ID, PRIVATE);
    filter.SetVersion(0);

    auto const lock = Lock();
    Unregister(m_Stt);
    Register(m_Stt, BASE_PID, filter);
}

void PsipAccess::Unregister(Watch_t& watch)
{
    auto const lock = Lock();
    if (!watch.registered)
        return;
    Withdraw(watch);
    ReportReset(watch, GetHeldSections(watch));
}

void PsipAccess::UnregisterAll()
{
    UnregisterTvct();
    UnregisterCvct();
    UnregisterStt();
}

void PsipAccess::HandleMgt(SectionList const& sections)
{
    if (!Mgt(sections).GetValid()) {
        UnregisterAll();
        return ReportInvalid(m_Mgt);
    }
    PsipChange_e const change = TrackCrc(m_Mgt, sections);
    if (change == PsipChange_e::CHANGED) {
        RegisterTvct(sections);
        RegisterCvct(sections);
        RegisterStt(sections);
    }
    Notify(m_Mgt.table, change, sections);
}

void PsipAccess::HandleTvct(SectionList const& sections)
{
    if (IsValidVct(sections, Vct::TERRESTRIAL_TABLE_ID))
        return ReportValid(m_Tvct, sections);
    m_InvalidTvctLog.Print("%s()%d: Received invalid TVCT.", __func__, __LINE__);
    ReportInvalid(m_Tvct);
}

void PsipAccess::HandleCvct(SectionList const& sections)
{
    if (IsValidVct(sections, Vct::CABLE_TABLE_ID))
        return ReportValid(m_Cvct, sections);
    m_InvalidCvctLog.Print("%s()%d: Received invalid CVCT.", __func__, __LINE__);
    ReportInvalid(m_Cvct);
}

void PsipAccess::HandleStt(SectionList const& sections)
{
    Stt const stt(sections);
    m_SttLog.Print("%s()%d: Received STT.", __func__, __LINE__);
    if (stt.GetValid())
        return ReportValid(m_Stt, sections);
    m_InvalidSttLog.Print("%s()%d: Received invalid STT.", __func__, __LINE__);
    ReportInvalid(m_Stt);
}

void PsipAccess::HandleMgtReset(SectionList const& sections)
{
    UnregisterAll();
    Qen::MyPrintf("%s()%d: MGT timed out", __func__, __LINE__);
    ReportReset(m_Mgt, sections);
}

void PsipAccess::HandleTvctReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: TVCT timed out", __func__, __LINE__);
    ReportReset(m_Tvct, sections);
}

void PsipAccess::HandleCvctReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: CVCT timed out", __func__, __LINE__);
    ReportReset(m_Cvct, sections);
}

void PsipAccess::HandleSttReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: STT timed out", __func__, __LINE__);
    ReportReset(m_Stt, sections);
}

} // namespace Vyr
