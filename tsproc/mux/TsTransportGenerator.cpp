#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include "tsproc/mux/MuxClocks.h"
#include "tsproc/mux/MuxInput.h"
#include "tsproc/mux/MuxTables.h"
#include "tsproc/tools/Packets.h"

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>
#include <vyr/ts/descriptor/CaDescriptor.h>

#include <algorithm>
#include <set>

namespace Vyr {
namespace {

using StreamKind_e = TsTransportGenerator::StreamKind_e;

constexpr TsTransportGenerator::Interval_t DVB_INTERVALS{475, 30, 475};
constexpr TsTransportGenerator::Interval_t ATSC_INTERVALS{75, 75, 375};
constexpr uint64_t BURST_PERIOD_US = 20'000;

StreamKind_e GetKind(Program::StreamType_e type)
{
    using enum Program::StreamType_e;
    if (type >= Mpeg1Audio && type <= DraAudio)
        return StreamKind_e::Audio;
    return type >= J2kVideo && type <= Avs2Video ? StreamKind_e::Video : StreamKind_e::Other;
}

/// The last video stream, or else the first stream.
unsigned ChoosePcrPid(Program const& program)
{
    unsigned pid = program.m_Streams.empty() ? TsPacket::NULL_PID : program.m_Streams.front().m_Pid;
    for (Program::Stream_t const& stream : program.m_Streams)
        if (GetKind(stream.m_Type) == StreamKind_e::Video)
            pid = stream.m_Pid;
    return pid;
}

void AddCaPids(std::vector<Descriptor> const& descriptors, std::set<unsigned>& pids)
{
    for (Descriptor const& descriptor : descriptors)
        if (CaDescriptor ca(descriptor); descriptor.GetTag() == DescriptorTag::CA && ca.Parse())
            pids.insert(ca.GetCaPid());
}

} // namespace

/// Holds the configuration lock, and keeps a running sender between two packets.
class TsTransportGenerator::SenderPause {
public:
    explicit SenderPause(TsTransportGenerator& generator) : m_Generator(generator), m_Lock(generator.m_ConfigLock)
    {
        m_Generator.StopThread();
    }

    ~SenderPause()
    {
        if (m_Generator.m_Running)
            m_Generator.StartThread();
    }

private:
    TsTransportGenerator& m_Generator;
    std::lock_guard<std::mutex> const m_Lock;
};

TsTransportGenerator::TsTransportGenerator()
    : m_IntervalPresets{{TIMING_STANDARD, DVB_INTERVALS}, {TIMING_CUSTOM, DVB_INTERVALS}},
      m_Tables(std::make_unique<MuxTables>()),
      m_Clocks(std::make_unique<MuxClocks>()),
      m_InputOfPid(TsPacket::PID_COUNT),
      m_ContinuityCounters(TsPacket::PID_COUNT),
      m_NullPacket(MakeNullPacket()),
      m_SenderThread({this, &TsTransportGenerator::SendPackets}, "VYR-TsGenSend", Qen::CThread::GetHighestPriority())
{
    LoadIntervals();
    m_RateController.SetBurstPeriod(BURST_PERIOD_US);
    SetBitrate(DEFAULT_BITRATE);
    SetDelay(DELAY_TIME);
}

TsTransportGenerator::~TsTransportGenerator()
{
    Stop();
}

// Configuration

void TsTransportGenerator::SetTsStandard(TsStandard_e standard)
{
    std::lock_guard const lock(m_PresetMutex);
    m_TsStandard = standard;
    if (standard == TS_STANDARD_DVB || standard == TS_STANDARD_ATSC)
        m_IntervalPresets[TIMING_STANDARD] = standard == TS_STANDARD_DVB ? DVB_INTERVALS : ATSC_INTERVALS;
    if (m_TimingIntervalMethod == TIMING_STANDARD)
        LoadIntervals();
}

void TsTransportGenerator::SetTimingIntervalMethod(TimingIntervalMethod_e method)
{
    std::lock_guard const lock(m_PresetMutex);
    m_TimingIntervalMethod = method;
    LoadIntervals();
}

void TsTransportGenerator::SetCustomTimingIntervals(Interval_t const& intervals)
{
    std::lock_guard const lock(m_PresetMutex);
    m_IntervalPresets[TIMING_CUSTOM] = intervals;
}

void TsTransportGenerator::LoadIntervals()
{
    Interval_t const& intervals = m_IntervalPresets[m_TimingIntervalMethod];
    m_PatInterval = intervals.m_PatInterval;
    m_PcrInterval = intervals.m_PcrInterval;
    m_PmtInterval = intervals.m_PmtInterval;
}

void TsTransportGenerator::SetBitrate(uint64_t bitrate)
{
    SenderPause const pause(*this);
    m_Bitrate = bitrate;
    m_Stuffer.Configure({bitrate, bitrate});
    m_RateController.SetBitrate(bitrate);
    m_Clocks->Configure(bitrate, m_PcrInterval);
}

void TsTransportGenerator::SetDelay(uint64_t milliseconds)
{
    m_Delay = Pcr(Math::Scale(milliseconds, Pcr::CLOCK_FREQUENCY, 1000));
}

void TsTransportGenerator::PutProgramMap(ProgramMap const& programs)
{
    SenderPause const pause(*this);
    m_Programs = programs;
    m_Clocks->Clear();
    m_MediaQueue.Clear();

    std::fill(m_ContinuityCounters.begin(), m_ContinuityCounters.end(), std::nullopt);
    auto const takeOverNumbering = [this](unsigned pid) { m_ContinuityCounters[pid % TsPacket::PID_COUNT] = 0; };
    for (auto& [key, program] : m_Programs) {
        if (program.m_PcrPid == 0)
            program.m_PcrPid = ChoosePcrPid(program);
        takeOverNumbering(program.m_PcrPid);
        for (Program::Stream_t const& stream : program.m_Streams)
            takeOverNumbering(stream.m_Pid);
    }
    CreateInputs();
    m_Tables->Build(m_Programs, m_PatInfo, m_TsStandard, Qen::Time::GetTicks1M());
    for (uint16_t const pid : m_Tables->GetPids())
        takeOverNumbering(pid);
    m_ContinuityCounters[TsPacket::NULL_PID].reset();
}

void TsTransportGenerator::CreateInputs()
{
    std::set<unsigned> pids{CAT_PID};
    if (m_TsStandard == TS_STANDARD_DVB)
        pids.insert({NIT_PID, EIT_PID, RST_PID, TDT_TOT_PID});
    for (auto const& [key, program] : m_Programs) {
        AddCaPids(program.m_ProgramDescriptors, pids);
        AddCaPids(program.m_CaDescriptors, pids);
        for (Program::Stream_t const& stream : program.m_Streams) {
            pids.insert(stream.m_Pid);
            AddCaPids(stream.m_Descriptors, pids);
        }
    }

    m_Inputs.clear();
    std::fill(m_InputOfPid.begin(), m_InputOfPid.end(), nullptr);
    for (unsigned const pid : pids)
        if (pid <= MAX_PID_NUM)
            AddInput(pid);
}

void TsTransportGenerator::AddInput(unsigned pid)
{
    m_InputOfPid[pid] = m_Inputs.emplace_back(std::make_unique<MuxInput>(pid, GetStreamType(pid))).get();
    m_InputOfPid[pid]->Subscribe({this, &TsTransportGenerator::PutTsPacket});
}

void TsTransportGenerator::ResetInputs()
{
    for (auto const& input : m_Inputs)
        input->Reset();
}

void TsTransportGenerator::SetStc(unsigned programKey, Stc const* clock)
{
    SenderPause const pause(*this);
    auto const entry = m_Programs.find(programKey);
    if (entry == m_Programs.end())
        return;
    m_Clocks->SetClock(programKey, uint16_t(entry->second.m_PcrPid), clock);
    for (Program::Stream_t const& stream : entry->second.m_Streams)
        if (MuxInput* const input = FindInput(stream.m_Pid))
            input->ForgetDts();
    ResetInputs();
    m_RateController.SetBitrate(m_Bitrate);
}

void TsTransportGenerator::SetBpsMap(std::map<unsigned, uint64_t> const& bitrates)
{
    SenderPause const pause(*this);
    for (auto const& [pid, bitrate] : bitrates)
        if (MuxInput* const input = FindInput(pid))
            input->SetBps(bitrate);
}

unsigned TsTransportGenerator::Translate(Program::StreamType_e type) const
{
    return MuxTables::Translate(type, m_TsStandard);
}

StreamKind_e TsTransportGenerator::GetStreamType(unsigned pid) const
{
    for (auto const& [key, program] : m_Programs)
        for (Program::Stream_t const& stream : program.m_Streams)
            if (stream.m_Pid == pid)
                return GetKind(stream.m_Type);
    return StreamKind_e::Other;
}

unsigned TsTransportGenerator::GetProgramId(unsigned pid) const
{
    auto const hasPid = [pid](Program::Stream_t const& stream) { return stream.m_Pid == pid; };
    for (auto const& [key, program] : m_Programs)
        if (program.m_PcrPid == pid || std::any_of(program.m_Streams.begin(), program.m_Streams.end(), hasPid))
            return key;
    Qen::MyPrintf("%s()%d: Failed to get program number.", __func__, __LINE__);
    return NO_PROGRAM;
}

// Input

void TsTransportGenerator::PutAccessUnit(unsigned pid, AccessUnit const& unit)
{
    MuxInput* const input = m_Running ? FindInput(pid) : nullptr;
    if (!input)
        return;
    if (input->GoesBackwards(unit)) {
        Qen::MyPrintf("%s()%d: Going backwards is not supported", __func__, __LINE__);
        RestartTimeline(pid);
    }
    input->AddUnit(unit);
}

void TsTransportGenerator::RestartTimeline(unsigned pid)
{
    SenderPause const pause(*this);
    m_Clocks->Restart(GetProgramId(pid));
    ResetInputs();
}

void TsTransportGenerator::PassTsPacket(TsPacket packet)
{
    if (!m_Running || m_Programs.empty())
        return;
    if (MuxInput* const input = FindInput(packet.GetPid()))
        input->AddCopy(packet);
}

void TsTransportGenerator::PutTsPacket(TsPacket const& packet)
{
    if (m_MediaQueue.Put(packet, Qen::NO_WAIT))
        return;
    Qen::MyPrintf("%s()%d: Failed to queue TS packet.", __func__, __LINE__);
    m_OverflowListeners();
}

// The sender

void TsTransportGenerator::Start()
{
    std::lock_guard const lock(m_ConfigLock);
    if (m_Running.exchange(true))
        return;
    m_RateController.SetBitrate(m_Bitrate);
    StartThread();
}

void TsTransportGenerator::Stop()
{
    std::lock_guard const lock(m_ConfigLock);
    m_Running = false;
    StopThread();
}

void TsTransportGenerator::StartThread()
{
    m_StopRequest = false;
    m_SenderThread.Run();
}

void TsTransportGenerator::StopThread()
{
    {
        std::lock_guard const lock(m_WakeMutex);
        m_StopRequest = true;
    }
    m_Wake.NotifyOne();
    m_SenderThread.PauseAndWait();
}

bool TsTransportGenerator::SleepUntil(uint64_t deadline)
{
    std::unique_lock lock(m_WakeMutex);
    return !m_Wake.WaitUntil(lock, deadline, [this] { return m_StopRequest.load(); });
}

bool TsTransportGenerator::SendPackets()
{
    TsRateController::Sleeper const sleeper(this, &TsTransportGenerator::SleepUntil);
    while (!m_StopRequest && m_RateController.PacePacket(sleeper))
        SendNextPacket();
    return false;
}

void TsTransportGenerator::SendNextPacket()
{
    uint64_t const now = Qen::Time::GetTicks1M();
    if (TsPacket* const pcr = m_Clocks->TakeDuePacket())
        return SendPacket(*pcr, now);
    if (TsPacket* const table = m_Tables->TakeDuePacket(now, m_TsStandard, m_PatInterval, m_PmtInterval))
        return SendPacket(*table, now);

    for (auto const& input : m_Inputs)
        input->CheckForPacket(now);
    auto media = m_MediaQueue.Get(Qen::NO_WAIT);
    SendPacket(media ? *media : m_NullPacket, now);
}

void TsTransportGenerator::SendPacket(TsPacket& packet, uint64_t now)
{
    // After a late wake-up the stuffer and the pacer would each make up for the same slots. The stuffer gets no more
    // than are really overdue, and the pacer is told how many it took.
    uint64_t const overdue = m_RateController.GetOverduePackets(now);
    m_Stuffer.Stuff(now, overdue);
    uint64_t const nulls = m_Stuffer.GetNullPacketCount();
    m_RateController.ChargePackets(nulls);
    m_Clocks->CountPackets(nulls);

    if (auto& counter = m_ContinuityCounters[packet.GetPid()]) {
        counter = NextContinuityCounter(*counter, packet);
        packet.SetContinuityCounter(*counter);
    }
    if (packet.GetPcrFlag())
        m_Clocks->Stamp(packet, GetProgramId(packet.GetPid()), m_Delay, overdue - nulls);
    m_Stuffer.Forward(packet, now);
    m_Clocks->CountPackets(1);
}

} // namespace Vyr
