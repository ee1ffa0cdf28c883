// The program map of a TsContainer. Its fragments and its clock are in TsContainerStreams.cpp.

#include <vyr/tsproc/container/TsContainer.h>

#include <vyr/ts/descriptor/DvbText.h>
#include <vyr/ts/descriptor/ServiceDescriptor.h>
#include <vyr/ts/table/PmtInterpreter.h>

#include <qen/Log.h>

namespace Vyr {
namespace {

/// How long after a new PAT the map goes out at the latest.
constexpr uint32_t COLLECTION_LIMIT_MS = 10'000;
/// How long a change waits for others to come with it.
constexpr uint32_t SETTLING_TIME_MS = 2'000;
constexpr size_t STC_HISTORY_SIZE = 10;

Program::StreamType_e ToStreamType(PmtInterpreter::EsType_e esType)
{
    using enum Program::StreamType_e;
    // In the order of EsType_e.
    static constexpr std::array TYPES{
        Unknown,    Mpeg2Video,   AvcVideo,     HevcVideo, J2kVideo,  AvsPlusVideo, Avs2Video, Mpeg1Audio,
        Mpeg2Audio, AacAdtsAudio, AacLoasAudio, Ac3Audio,  Eac3Audio, Ac4Audio,     S302Audio, DraAudio,
        Unknown, // stream_type 0x82
        Scte35,     DvbSubtitles,
        Unknown, // SMPTE RDD 11
        Unknown, // VBI data
        Teletext,   Smpte2038,
    };
    static_assert(TYPES.size() == size_t(PmtInterpreter::EsType_e::Smpte2038) + 1);

    if (size_t(esType) < TYPES.size())
        return TYPES[size_t(esType)];
    Qen::MyPrintf("Unhandled stream type: %d", int(esType));
    return Unknown;
}

std::string ToString(ByteSlice const& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

TsContainer::TsContainer(Qen::CSchedule& schedule, Descrambler descrambler, bool alwaysNotify, bool waitForSdt,
                         bool waitForTvct)
    : m_SectionAccess(schedule, m_Demultiplexer),
      m_TableAccess(schedule, m_SectionAccess),
      m_PsiAccess(m_TableAccess, alwaysNotify),
      m_SiAccess(m_TableAccess, alwaysNotify),
      m_PsipAccess(m_TableAccess, alwaysNotify),
      m_WaitForSdt(waitForSdt),
      m_WaitForTvct(waitForTvct),
      m_Descrambler(std::move(descrambler)),
      m_Stc(std::make_shared<TsRealTimeStc>(STC_HISTORY_SIZE)),
      m_ProgramEvent(schedule, {this, &TsContainer::ProcessProgram}, m_TableAccess.GetTableLock()),
      m_Publisher(schedule)
{
    auto const listen = [this](auto& access, auto table, auto onNew, auto onCleared) {
        access.Subscribe(table, TableChange_e::CHANGED, {this, onNew});
        access.Subscribe(table, TableChange_e::RESET, {this, onCleared});
    };
    listen(m_PsiAccess, PsiAccess::PsiTable_e::PAT, &TsContainer::HandleNewPat, &TsContainer::HandleClearedPat);
    listen(m_PsiAccess, PsiAccess::PsiTable_e::PMT, &TsContainer::HandleNewPmt, &TsContainer::HandleClearedPmt);
    listen(m_PsiAccess, PsiAccess::PsiTable_e::CAT, &TsContainer::HandleNewCat, &TsContainer::HandleClearedCat);
    listen(m_SiAccess, SiAccess::SiTable_e::SDT, &TsContainer::HandleNewSdt, &TsContainer::HandleClearedSdt);
    listen(m_PsipAccess, PsipAccess::PsipTable_e::TVCT, &TsContainer::HandleNewTvct, &TsContainer::HandleClearedTvct);

    m_PsiAccess.Start();
    m_SiAccess.Start();
    m_PsipAccess.Start();
    m_TableAccess.Start();
}

TsContainer::~TsContainer()
{
    {
        std::lock_guard const lock(m_ConverterMutex);
        for (auto& [pid, stream] : m_Converters)
            stream.converter.Drain();
    }
    std::lock_guard const lock(*m_TableAccess.GetTableLock());
    m_TableAccess.Stop();
    m_PsiAccess.Stop();
    m_SiAccess.Stop();
    m_PsipAccess.Stop();
    // The TVCT outlasts Stop. No other table can reach this object any more.
    m_PsipAccess.Unsubscribe(PsipAccess::PsipTable_e::TVCT, TableChange_e::CHANGED,
                             {this, &TsContainer::HandleNewTvct});
    m_PsipAccess.Unsubscribe(PsipAccess::PsipTable_e::TVCT, TableChange_e::RESET,
                             {this, &TsContainer::HandleClearedTvct});
    m_ProgramEvent.Cancel();
}

void TsContainer::SubscribeProgramMap(ProgramMapListener const& listener)
{
    m_Publisher.Subscribe(listener);
}

void TsContainer::UnsubscribeProgramMap(ProgramMapListener const& listener)
{
    m_Publisher.Unsubscribe(listener);
}

void TsContainer::HandleNewPat(SectionList const& sections)
{
    m_Pat = Pat(sections);
    m_Publisher.Clear();
    m_Services.clear();

    // The SDT will be delivered again; an unchanged TVCT will not, and so is kept.
    m_Sdt.reset();
    m_SiAccess.ClearSdtCrc();
    m_PsipAccess.ClearTvctCrc();
    m_SdtReady = !m_WaitForSdt;
    m_TvctReady = !m_WaitForTvct || (m_Tvct && m_Tvct->GetValid());
    m_ProgramEvent.Post(COLLECTION_LIMIT_MS);
}

void TsContainer::HandleClearedPat(SectionList const&)
{
    std::lock_guard const lock(m_PmtMutex);
    m_Pmts.clear();
    m_ProgramEvent.Post(0);
}

void TsContainer::HandleNewPmt(SectionList const& sections)
{
    {
        std::lock_guard const lock(m_PmtMutex);
        m_Pmts[sections.GetTableIdExtension()] = Pmt(sections);
    }
    RebuildSoon();
}

void TsContainer::HandleClearedPmt(SectionList const& sections)
{
    std::lock_guard const lock(m_PmtMutex);
    m_Pmts.erase(sections.GetTableIdExtension());
    m_ProgramEvent.Post(SETTLING_TIME_MS);
}

void TsContainer::HandleNewCat(SectionList const& sections)
{
    m_Cat = Cat(sections);
    RebuildSoon();
}

void TsContainer::HandleClearedCat(SectionList const&)
{
    m_Cat = Cat();
    m_ProgramEvent.Post(SETTLING_TIME_MS);
}

void TsContainer::HandleNewSdt(SectionList const& sections)
{
    m_SdtReady = m_Sdt.emplace(sections).GetValid();
    if (!m_SdtReady)
        Qen::MyPrintf("%s()%d: Invalid SDT.", __func__, __LINE__);
    Check(false);
}

void TsContainer::HandleClearedSdt(SectionList const&)
{
    // The echo of HandleNewPat's own ClearSdtCrc.
    if (!m_Sdt)
        return;
    m_Sdt.reset();
    m_SdtReady = false;
    m_Services.clear();
    Check(true);
}

void TsContainer::HandleNewTvct(SectionList const& sections)
{
    m_TvctReady = m_Tvct.emplace(sections).GetValid();
    if (!m_TvctReady)
        Qen::MyPrintf("%s()%d: Invalid TVCT.", __func__, __LINE__);
    Check(false);
}

void TsContainer::HandleClearedTvct(SectionList const&)
{
    m_Tvct.reset();
    m_TvctReady = false;
    m_Services.clear();
    Check(true);
}

void TsContainer::RebuildSoon()
{
    if (m_ProgramEvent.IsPending())
        Check(false);
    else
        m_ProgramEvent.Post(SETTLING_TIME_MS);
}

void TsContainer::ProcessProgram()
{
    Check(true);
}

void TsContainer::Check(bool force)
{
    bool const complete = m_Pmts.size() == m_Pat.GetProgramCount() && (m_SdtReady || m_TvctReady);
    if (!force && !complete)
        return;
    m_ProgramEvent.Cancel();
    UpdateProgramMap();
}

void TsContainer::UpdateProgramMap()
{
    if (m_Sdt)
        CollectServiceDescriptions();
    if (m_Tvct)
        CollectVirtualChannels();

    ProgramMap programs;
    for (auto const& [number, pmt] : m_Pmts)
        programs.emplace(number, BuildProgram(pmt));
    m_Publisher.Publish(std::move(programs));
}

void TsContainer::CollectServiceDescriptions()
{
    for (size_t service = 0; service < m_Sdt->GetServiceCount(); ++service) {
        for (size_t index = 0; index < m_Sdt->GetServiceDescriptorCount(service); ++index) {
            ServiceDescriptor descriptor(m_Sdt->GetServiceDescriptorByIndex(service, index));
            if (descriptor.GetTag() != DescriptorTag::SERVICE || !descriptor.Parse())
                continue;
            ServiceInfo_t& info = m_Services[m_Sdt->GetServiceIdByIndex(service)];
            info.serviceType = descriptor.GetServiceType();
            info.serviceName = ToString(descriptor.GetServiceName());
            info.serviceNameUtf8 = CodecToUTF8(info.serviceName);
            info.providerName = ToString(descriptor.GetServiceProvider());
        }
    }
}

void TsContainer::CollectVirtualChannels()
{
    for (size_t channel = 0; channel < m_Tvct->GetChannelCount(); ++channel) {
        ServiceInfo_t& info = m_Services[uint16_t(m_Tvct->GetProgramNumber(channel))];
        info.hasVirtualChannel = true;
        info.shortName = m_Tvct->GetShortName(channel);
        info.majorChannelNumber = m_Tvct->GetMajorChannelNumber(channel);
        info.minorChannelNumber = m_Tvct->GetMinorChannelNumber(channel);
        info.modulationMode = m_Tvct->GetModulationMode(channel);
        info.channelTsid = m_Tvct->GetChannelTsid(channel);
    }
}

Program TsContainer::BuildProgram(Pmt const& pmt) const
{
    Program program;
    program.m_ProgramNumber = pmt.GetProgramNumber();
    program.m_PmtPid = uint16_t(m_Pat.GetPidFromProgramNumber(pmt.GetProgramNumber()));
    program.m_PcrPid = pmt.GetPcrPid();
    program.m_PmtReceived = 1;
    for (size_t index = 0; index < pmt.GetProgramDescriptorCount(); ++index)
        program.m_ProgramDescriptors.push_back(pmt.GetProgramDescriptorByIndex(index));
    for (size_t index = 0; index < m_Cat.GetDescriptorCount(); ++index)
        program.m_CaDescriptors.push_back(m_Cat.GetDescriptorByIndex(index));

    PmtInterpreter const interpreter(pmt);
    for (size_t stream = 0; stream < interpreter.GetStreamCount(); ++stream)
        if (auto const type = ToStreamType(interpreter.GetStreamType(stream)); type != Program::StreamType_e::Unknown)
            program.m_Streams.push_back({interpreter.GetStreamPid(stream), type, interpreter.GetDescriptors(stream)});

    if (auto const service = m_Services.find(pmt.GetProgramNumber()); service != m_Services.end()) {
        ServiceInfo_t const& info = service->second;
        program.m_ServiceName = info.serviceName;
        program.m_ServiceNameUtf8 = info.serviceNameUtf8;
        program.m_ShortName = info.shortName;
        program.m_ProviderName = info.providerName;
        program.m_ServiceType = info.serviceType;
        program.m_HasVirtualChannel = info.hasVirtualChannel;
        program.m_MajorChannelNumber = info.majorChannelNumber;
        program.m_MinorChannelNumber = info.minorChannelNumber;
        program.m_ModulationMode = info.modulationMode;
        program.m_ChannelTsid = info.channelTsid;
    }
    return program;
}

} // namespace Vyr
