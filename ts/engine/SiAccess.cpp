#include <vyr/ts/engine/SiAccess.h>

#include <vyr/ts/table/Nit.h>
#include <vyr/ts/table/Sdt.h>
#include <vyr/ts/table/Tdt.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

using enum SiAccess::SiTable_e;

constexpr uint64_t DEFAULT_TIMEOUT = 10;

bool IsValidNit(SectionList const& sections, uint8_t tableId)
{
    Nit const nit(sections);
    return nit.GetValid() && nit.GetTableId() == tableId;
}

} // namespace

SiAccess::SiAccess(TableAccess& tableAccess, bool alwaysNotify)
    : TableWatcher(tableAccess, alwaysNotify),
      m_Sdt{unsigned(SDT), {this, &SiAccess::HandleSdt}, {this, &SiAccess::HandleSdtReset}, DEFAULT_TIMEOUT},
      m_Tdt{unsigned(TDT), {this, &SiAccess::HandleTdt}, {this, &SiAccess::HandleTdtReset}},
      m_NitActual{unsigned(NIT_ACTUAL),
                  {this, &SiAccess::HandleNitActual},
                  {this, &SiAccess::HandleNitActualReset},
                  DEFAULT_TIMEOUT},
      m_NitOther{unsigned(NIT_OTHER),
                 {this, &SiAccess::HandleNitOther},
                 {this, &SiAccess::HandleNitOtherReset},
                 DEFAULT_TIMEOUT}
{
    m_NitOther.eachExtension = true;
}

SiAccess::~SiAccess()
{
    Stop();
}

void SiAccess::Start()
{
    // A table of the short form is delivered at every arrival, always-notify or not.
    TableFilter tdtFilter;
    tdtFilter.SetTableId(Tdt::TABLE_ID);
    tdtFilter.SetSectionSyntaxIndicator(Section::SectionSyntaxIndicator_e::Short);

    auto const lock = Lock();
    Register(m_Sdt, SDT_PID, CurrentTableFilter(Sdt::TABLE_ID));
    Register(m_Tdt, TDT_PID, tdtFilter);
    Register(m_NitActual, NIT_PID, CurrentTableFilter(Nit::ACTUAL_TABLE_ID));
    Register(m_NitOther, NIT_PID, CurrentTableFilter(Nit::OTHER_TABLE_ID));
}

void SiAccess::Stop()
{
    auto const lock = Lock();
    for (Watch_t* watch : GetWatches())
        Withdraw(*watch);
}

void SiAccess::SetTimeout(SiTable_e table, unsigned seconds)
{
    SetTimeoutOf(GetWatches(), unsigned(table), seconds);
}

void SiAccess::ClearSdtCrc()
{
    auto const lock = Lock();
    m_Sdt.crc.reset();
    GetTableAccess().ResetTable(SDT_PID);
}

void SiAccess::Subscribe(SiTable_e table, SiChange_e change, Listener const& listener)
{
    AddListener(unsigned(table), change, listener);
}

void SiAccess::Unsubscribe(SiTable_e table, SiChange_e change, Listener const& listener)
{
    RemoveListener(unsigned(table), change, listener);
}

void SiAccess::HandleSdt(SectionList const& sections)
{
    if (Sdt(sections).GetValid())
        return ReportValid(m_Sdt, sections);
    m_InvalidSdtLog.Print("%s()%d: Received invalid SDT.", __func__, __LINE__);
    ReportInvalid(m_Sdt);
}

void SiAccess::HandleTdt(SectionList const& sections)
{
    if (Tdt(sections).GetValid())
        return Notify(m_Tdt.table, SiChange_e::CHANGED, sections);
    m_InvalidTdtLog.Print("%s()%d: Received invalid TDT.", __func__, __LINE__);
    ReportInvalid(m_Tdt);
}

void SiAccess::HandleNitActual(SectionList const& sections)
{
    if (IsValidNit(sections, Nit::ACTUAL_TABLE_ID))
        return ReportValid(m_NitActual, sections);
    m_InvalidNitActualLog.Print("%s()%d: Received invalid NIT_ACTUAL.", __func__, __LINE__);
    ReportInvalid(m_NitActual);
}

void SiAccess::HandleNitOther(SectionList const& sections)
{
    Watch_t& network = NetworkOf(sections);
    if (IsValidNit(sections, Nit::OTHER_TABLE_ID))
        return ReportValid(network, sections);
    m_InvalidNitOtherLog.Print("%s()%d: Received invalid NIT_OTHER.", __func__, __LINE__);
    ReportInvalid(network);
}

void SiAccess::HandleSdtReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: SDT timed out", __func__, __LINE__);
    ReportReset(m_Sdt, sections);
}

void SiAccess::HandleTdtReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: TDT timed out", __func__, __LINE__);
    ReportReset(m_Tdt, sections);
}

void SiAccess::HandleNitActualReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: NIT_ACTUAL timed out", __func__, __LINE__);
    ReportReset(m_NitActual, sections);
}

void SiAccess::HandleNitOtherReset(SectionList const& sections)
{
    Qen::MyPrintf("%s()%d: NIT_OTHER timed out", __func__, __LINE__);
    ReportReset(NetworkOf(sections), sections);
}

TableWatcher::Watch_t& SiAccess::NetworkOf(SectionList const& sections)
{
    // A collection that is reset while it gathers a new version may lack its first section; every section of the list
    // carries the network_id.
    uint16_t networkId = sections.GetTableIdExtension();
    for (size_t slot = 0; slot < sections.GetSectionCount(); ++slot) {
        if (auto const section = sections.GetSection(slot)) {
            networkId = section->GetTableIdExtension();
            break;
        }
    }
    auto const [entry, isNew] = m_OtherNetworks.try_emplace(networkId, m_NitOther);
    if (isNew) {
        entry->second.filter = TableAccess::OneOf(m_NitOther.filter, networkId);
        entry->second.eachExtension = false;
        entry->second.crc.reset();
    }
    return entry->second;
}

} // namespace Vyr
