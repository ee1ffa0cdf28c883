#include <vyr/tsproc/mux/TsTransportGenerator.h>

#include "tsproc/mux/MuxClocks.h"
#include "tsproc/mux/MuxInput.h"
#include "tsproc/mux/MuxTables.h"
#include "tsproc/mux/MuxTimeBase.h"
#include "tsproc/tools/Packets.h"

#include <vyr/tsproc/timing/PacketTiming.h>

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>
#include <vyr/ts/descriptor/CaDescriptor.h>

#include <algorithm>
#include <set>

namespace Vyr {
namespace {

/// The longest between two PES packets of a stream that carry a time (ETSI TR 101 290, 2.5), and what is kept short of
/// it for a unit that leaves over several passes.
constexpr uint64_t MAX_PTS_GAP_US = 700'000;
constexpr uint64_t PTS_GAP_MARGIN_US = 40'000;

using StreamKind_e = TsTransportGenerator::StreamKind_e;

constexpr TsTransportGenerator::Interval_t DVB_INTERVALS{475, 30, 475};
constexpr TsTransportGenerator::Interval_t ATSC_INTERVALS{75, 75, 375};
constexpr uint64_t BURST_PERIOD_US = 20'000;
constexpr uint64_t MEDIA_QUEUE_US = 1'000'000;
constexpr uint64_t TICKS_PER_MS = Pcr::CLOCK_FREQUENCY / 1000;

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
      m_TimeBaseOfPid(TsPacket::PID_COUNT),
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
    m_MediaCapacity = std::clamp<uint64_t>(MicrosecondsToPackets(MEDIA_QUEUE_US, bitrate), 1, MAX_MEDIA_QUEUE_SIZE);
    m_Stuffer.Configure({bitrate, bitrate});
    m_RateController.SetBitrate(bitrate);
    m_Clocks->Configure(bitrate, m_PcrInterval);
    for (auto const& timeBase : m_TimeBases) // a new time base is still announced before its units
        if (timeBase->announcing != 0)
            m_Clocks->SendSoon(timeBase->GetKey());
}

void TsTransportGenerator::SetDelay(uint64_t milliseconds)
{
    m_Delay = Pcr(Math::Scale(milliseconds, Pcr::CLOCK_FREQUENCY, 1000));
}

/// The rest of a unit that has begun to leave still leaves, where its PID stays: a unit is never cut. Of each PID, that
/// is what waits for the output up to the first packet that begins a unit, and then what its stream still holds of
/// the unit partly released, unless that unit's beginning was still waiting.
void TsTransportGenerator::PutProgramMap(ProgramMap const& programs)
{
    SenderPause const pause(*this);
    m_Programs = programs;
    m_Clocks->Clear();
    std::vector<MediaPacket_t> leaving;
    std::vector<bool> hasWaitingStart(TsPacket::PID_COUNT);
    while (auto media = m_MediaQueue.Get(Qen::NO_WAIT)) {
        unsigned const pid = media->packet.GetPid();
        hasWaitingStart[pid] = hasWaitingStart[pid] || media->packet.GetPayloadUnitStartIndicator();
        if (!hasWaitingStart[pid])
            leaving.push_back(std::move(*media));
    }
    for (auto const& input : m_Inputs)
        if (MuxInput::Head_t* const head = hasWaitingStart[input->GetPid()] ? input->GetHead() : nullptr)
            head->isDropped = true;

    // A PID that stays numbers on, so that its receivers see no gap.
    auto const numbered = std::exchange(m_ContinuityCounters, decltype(m_ContinuityCounters)(TsPacket::PID_COUNT));
    auto const takeOverNumbering = [this, &numbered](unsigned pid) {
        pid %= TsPacket::PID_COUNT;
        m_ContinuityCounters[pid] = numbered[pid].value_or(0);
    };
    for (auto& [key, program] : m_Programs) {
        if (program.m_PcrPid == 0)
            program.m_PcrPid = ChoosePcrPid(program);
        takeOverNumbering(program.m_PcrPid);
        for (Program::Stream_t const& stream : program.m_Streams)
            takeOverNumbering(stream.m_Pid);
    }
    CreateInputs();
    CreateTimeBases();
    m_Tables->Build(m_Programs, m_PatInfo, m_TsStandard, m_Clocks->GetStreamTime());
    for (uint16_t const pid : m_Tables->GetPids())
        takeOverNumbering(pid);
    m_ContinuityCounters[TsPacket::NULL_PID].reset();

    m_MediaReserved = 0;
    for (auto const& input : m_Inputs)
        if (MuxInput::Head_t const* const head = input->GetHead(); head && head->released != 0 && !head->isDropped)
            m_MediaReserved += head->unit.packets - head->released;
    for (MediaPacket_t& media : leaving)
        if (FindInput(media.packet.GetPid())) {
            media.timeBase = FindTimeBase(media.packet.GetPid());
            if (media.timeBase)
                ++media.timeBase->queuedPackets;
            m_MediaQueue.Put(std::move(media), Qen::NO_WAIT);
        }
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

    std::vector<std::unique_ptr<MuxInput>> former = std::move(m_Inputs);
    m_Inputs.clear();
    std::fill(m_InputOfPid.begin(), m_InputOfPid.end(), nullptr);
    for (unsigned const pid : pids)
        if (pid <= MAX_PID_NUM)
            AddInput(pid, former);
}

/// A PID that stays, of the same kind, keeps its input, and the rest of a unit that has begun to leave.
void TsTransportGenerator::AddInput(unsigned pid, std::vector<std::unique_ptr<MuxInput>>& former)
{
    StreamKind_e const kind = GetStreamType(pid);
    auto const kept = std::find_if(former.begin(), former.end(), [&](auto const& input) {
        return input && input->GetPid() == pid && input->GetKind() == kind;
    });
    if (kept != former.end()) {
        (*kept)->ForgetDts();
        (*kept)->SetBps(0);
        m_InputOfPid[pid] = m_Inputs.emplace_back(std::move(*kept)).get();
        return;
    }
    MuxInput* const input = m_Inputs.emplace_back(std::make_unique<MuxInput>(pid, kind)).get();
    m_InputOfPid[pid] = input;
    input->Subscribe([this, input](TsPacket const& packet) { OnInputPacket(*input, packet); });
}

void TsTransportGenerator::CreateTimeBases()
{
    m_BusyTimeBases.clear();
    m_TimeBases.clear();
    std::fill(m_TimeBaseOfPid.begin(), m_TimeBaseOfPid.end(), nullptr);
    for (auto const& [key, program] : m_Programs) {
        MuxTimeBase* const timeBase =
            m_TimeBases.emplace_back(std::make_unique<MuxTimeBase>(key, nullptr, &m_TimeBaseNews)).get();
        auto const claim = [&](unsigned pid) {
            if (pid <= MAX_PID_NUM && !m_TimeBaseOfPid[pid])
                m_TimeBaseOfPid[pid] = timeBase;
        };
        claim(program.m_PcrPid);
        for (Program::Stream_t const& stream : program.m_Streams)
            claim(stream.m_Pid);
    }
}

void TsTransportGenerator::SetStc(unsigned programKey, Stc const* clock)
{
    SenderPause const pause(*this);
    auto const entry = m_Programs.find(programKey);
    if (entry == m_Programs.end())
        return;
    m_Clocks->SetClock(programKey, uint16_t(entry->second.m_PcrPid), clock);
    // What the program had queued on its old clock goes; the other programs keep theirs.
    for (Program::Stream_t const& stream : entry->second.m_Streams)
        if (MuxInput* const input = FindInput(stream.m_Pid)) {
            input->ForgetDts();
            input->Reset();
        }
    for (auto const& timeBase : m_TimeBases)
        if (timeBase->GetKey() == programKey) { // nothing new is left to wait for
            timeBase->SetClock(clock);
            timeBase->announced = timeBase->GetCurrent();
            timeBase->announcing = 0;
        }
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
    if (input->IsCopy(unit)) {
        Qen::MyPrintf("%s()%d: Dropped a copy of a unit of PID %u", __func__, __LINE__, pid);
        return;
    }
    MuxInput::Jump_t const jump = input->Jumps(unit);
    using enum MuxInput::Jump_e;
    bool const isJump = jump.kind == Back || jump.kind == Forward;
    if (jump.kind == Back && input->GetKind() == StreamKind_e::Video)
        Qen::MyPrintf("%s()%d: Going backwards is not supported", __func__, __LINE__);
    MuxTimeBase* const timeBase = FindTimeBase(pid);
    if (!timeBase) {
        if (!input->AddUnit(unit, 0))
            Overflow("AddPacket", __LINE__);
        return;
    }
    // Video or audio whose times jump begins a time base, unless the clock has begun one since the stream's times last
    // began; that one then stands. A unit whose times have not yet jumped through a step that every stream's times
    // show is still on the time base where they last began. One that came after the next one is on the time base of
    // the unit next to it that it belongs with.
    timeBase->BeginUnit();
    uint32_t base = timeBase->Observe();
    std::optional<uint32_t> const content = input->GetContentTimeBase();
    if (jump.kind == Behind)
        base = jump.timeBase;
    else if (isJump)
        base = timeBase->Jump(jump.leastStep, base == content);
    else if (content && timeBase->IsShownByEveryStream(*content))
        base = *content;
    if (isJump || (!content && jump.kind != Behind))
        input->SetContentTimeBase(base);
    if (!input->AddUnit(unit, base, jump.kind == Behind))
        Overflow("AddPacket", __LINE__);
    timeBase->EndUnit();
}

/// A packet cut short, or that does not begin with the sync byte, is none: passed on, it would cost the output its
/// sync (ETSI TR 101 290, 1.2).
void TsTransportGenerator::PassTsPacket(TsPacket packet)
{
    if (!m_Running || m_Programs.empty())
        return;
    if (packet.GetSize() < TsPacket::SIZE) {
        Qen::MyPrintf("%s()%d: Dropped a packet of %zu bytes", __func__, __LINE__, packet.GetSize());
        return;
    }
    if (packet.GetSyncByte() != TsPacket::SYNC_BYTE) {
        Qen::MyPrintf("%s()%d: Dropped a packet without the sync byte on PID %u", __func__, __LINE__,
                      unsigned(packet.GetPid()));
        return;
    }
    if (MuxInput* const input = FindInput(packet.GetPid())) {
        MuxTimeBase* const timeBase = FindTimeBase(packet.GetPid());
        input->AddCopy(packet, timeBase ? timeBase->GetCurrent() : 0);
    }
}

void TsTransportGenerator::PutTsPacket(TsPacket const& packet)
{
    MuxTimeBase* const timeBase = FindTimeBase(packet.GetPid());
    if (!ReserveMedia(1) || !m_MediaQueue.Put({packet, Pcr(), timeBase}, Qen::NO_WAIT))
        return Overflow(__func__, __LINE__);
    --m_MediaReserved;
    if (timeBase)
        ++timeBase->queuedPackets;
}

/// A unit goes into the media queue whole or not at all. One whose time base has left, its PCRs gone on a line a step
/// away, is late however it reads there, and is dropped with a line: so is a unit that came after the next one,
/// which was the first of a new time base. A unit that came after the next one and can no longer leave before its
/// DTS, as when it was held back across a loss of its stream, costs only itself: it is dropped with a line, and
/// tells of no overload.
void TsTransportGenerator::OnInputPacket(MuxInput& input, TsPacket const& packet)
{
    MuxInput::Head_t* const head = input.GetHead();
    if (!head)
        return PutTsPacket(packet);
    if (head->released == 0 && head->unit.decodeTime.IsValid()) {
        MuxTimeBase const* const timeBase = m_TimeBaseOfPid[input.GetPid()];
        if (timeBase && head->unit.timeBase < timeBase->announced) {
            Pcr const step = timeBase->GetStep(head->unit.timeBase, timeBase->announced);
            if (!step.IsValid() || Pcr::AbsDiff(step, Pcr(0)).GetValue() > MuxTimeBase::STEP_THRESHOLD) {
                head->isDropped = true;
                Qen::MyPrintf("%s()%d: Dropped a unit of PID %u that came after its time base had left", __func__,
                              __LINE__, input.GetPid());
            }
        }
        if (timeBase && !head->isDropped && head->unit.isBehind && IsTooLate(input, *timeBase)) {
            head->isDropped = true;
            Qen::MyPrintf(
                "%s()%d: Dropped a unit of PID %u that came after the next one too late for its decoding time",
                __func__, __LINE__, input.GetPid());
        }
    }
    if (head->released == 0 && !head->isDropped && head->unit.decodeTime.IsValid())
        input.lastStartAt = m_Clocks->GetStreamTime();
    if (head->released == 0 && !head->isDropped && !ReserveMedia(head->unit.packets)) {
        head->isDropped = true;
        Overflow("PutTsPacket", __LINE__);
    }
    if (!head->isDropped) {
        bool const isLast = head->released + 1 == head->unit.packets;
        MuxTimeBase* const timeBase = FindTimeBase(input.GetPid());
        m_MediaQueue.Put({packet, isLast ? head->unit.decodeTime : Pcr(), timeBase}, Qen::NO_WAIT);
        --m_MediaReserved;
        if (timeBase)
            ++timeBase->queuedPackets;
    }
    input.Advance();
}

/// Whether the unit, on an announced time base, would end after its DTS even if nothing but what is queued went ahead.
bool TsTransportGenerator::IsTooLate(MuxInput& input, MuxTimeBase const& timeBase) const
{
    MuxInput::Unit_t const& unit = input.GetHead()->unit;
    if (unit.timeBase > timeBase.announced)
        return false;
    Pcr const now = m_Clocks->GetPcrNow(timeBase.GetKey(), m_Delay);
    uint64_t const ahead = m_MediaQueue.GetCount() + unit.packets;
    return now.IsValid() && unit.decodeTime.IsEarlierThan(now + Pcr(PacketsToTicks(ahead, m_Bitrate)));
}

/// A unit begun has a slot set aside for each packet still to come, so that none is cut; a second of output is what
/// may wait. What is set aside does not count towards that second: those packets come one a pass, as others leave.
bool TsTransportGenerator::ReserveMedia(uint64_t packets)
{
    uint64_t const queued = m_MediaQueue.GetCount();
    if (packets > MAX_MEDIA_QUEUE_SIZE - queued - m_MediaReserved ||
        (queued != 0 && queued + packets > m_MediaCapacity))
        return false;
    m_MediaReserved += packets;
    return true;
}

void TsTransportGenerator::Overflow(char const* function, int line)
{
    Qen::MyPrintf("%s()%d: Failed to queue TS packet.", function, line);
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
    ChangeTimeBases();
    if (TsPacket* const pcr = m_Clocks->TakeDuePacket())
        return SendPacket(*pcr, now);
    if (TsPacket* const table =
            m_Tables->TakeDuePacket(m_Clocks->GetStreamTime(), m_TsStandard, m_PatInterval, m_PmtInterval))
        return SendPacket(*table, now);

    uint64_t const overdue = m_RateController.GetOverduePackets(now);
    uint64_t const slotTime = now - std::min(now, BytesToMicroseconds(overdue * TsPacket::SIZE, m_Bitrate));
    for (auto const& input : m_Inputs)
        if (input->HasPacket() && !IsHeld(*input, slotTime))
            input->CheckForPacket(now);
    auto media = m_MediaQueue.Get(Qen::NO_WAIT);
    if (!media)
        return SendPacket(m_NullPacket, now);
    if (media->timeBase)
        --media->timeBase->queuedPackets;
    SendPacket(media->packet, now);
    CheckDecodeTime(*media);
}

/// A unit leaves no earlier than the slot of the moment it was put: when the output catches up after a stall, the
/// units put meanwhile keep their places in the stream. And the units of a new time base wait for the PCR that
/// announces it.
/// Both are judged once a unit, as its first packet waits: a unit under way began on an announced time base.
bool TsTransportGenerator::IsHeld(MuxInput& input, uint64_t slotTime) const
{
    MuxInput::Head_t const* const head = input.GetHead();
    if (!head || head->released != 0)
        return false;
    if (head->unit.putAt > slotTime)
        return true;
    MuxTimeBase const* const timeBase = m_TimeBaseOfPid[input.GetPid()];
    return timeBase && head->unit.timeBase > timeBase->announced;
}

/// Only the time bases that had news since they were last idle are looked at.
void TsTransportGenerator::ChangeTimeBases()
{
    if (uint32_t const news = m_TimeBaseNews.load(std::memory_order_acquire); news != m_TimeBaseNewsSeen) {
        m_TimeBaseNewsSeen = news;
        m_BusyTimeBases.clear();
        for (auto const& timeBase : m_TimeBases)
            m_BusyTimeBases.push_back(timeBase.get());
    }
    if (m_BusyTimeBases.empty())
        return;
    for (MuxTimeBase* const timeBase : m_BusyTimeBases) {
        timeBase->TakeUpContinued();
        if (timeBase->IsChanging() && timeBase->announcing == 0 && ChangeTimeBase(*timeBase) &&
            !m_Clocks->SendSoon(timeBase->GetKey()))
            timeBase->announced = std::exchange(timeBase->announcing, 0);
    }
    std::erase_if(m_BusyTimeBases, [](MuxTimeBase const* timeBase) { return timeBase->IsIdle(); });
}

/// Once the old time base has left, and the clock has settled, the program's next PCR announces the next one. A clock
/// that is still settling when a unit held for it could wait no longer stands where it reads.
bool TsTransportGenerator::ChangeTimeBase(MuxTimeBase& timeBase)
{
    if (timeBase.queuedPackets != 0 || timeBase.IsProducing())
        return false;
    if (timeBase.IsUnsettled()) {
        if (!CannotWaitLonger(timeBase))
            return false;
        timeBase.Stand();
        if (timeBase.IsUnsettled())
            return false;
    }
    timeBase.TakeUpContinued();
    if (!timeBase.IsChanging())
        return false;
    uint32_t next = timeBase.GetCurrent();
    for (auto const& input : m_Inputs) {
        MuxInput::Head_t const* const head = m_TimeBaseOfPid[input->GetPid()] == &timeBase ? input->GetHead() : nullptr;
        if (head && head->unit.timeBase <= timeBase.announced)
            return false;
        if (head)
            next = std::min(next, head->unit.timeBase);
    }
    timeBase.announcing = next;
    return true;
}

namespace {

/// Visits the head of each input of the time base that is held for a new one, and has a time.
template <typename Visit>
void ForEachHeldHead(std::vector<std::unique_ptr<MuxInput>> const& inputs,
                     std::vector<MuxTimeBase*> const& timeBaseOfPid, MuxTimeBase const& timeBase, Visit const& visit)
{
    for (auto const& input : inputs)
        if (timeBaseOfPid[input->GetPid()] == &timeBase)
            if (MuxInput::Head_t const* const head = input->GetHead();
                head && head->unit.timeBase > timeBase.announced && head->unit.decodeTime.IsValid())
                visit(*input, *head);
}

} // namespace

/// Whether a unit held for the new time base could be held no longer: behind what is queued and every unit held with
/// it, at the bitrate, it would leave more than 700 ms of stream after its stream's last (ETSI TR 101 290, 2.5), or,
/// once the clock has moved off its line, within a step's threshold before its DTS on the clock as it reads: what a
/// clock creeps on from there is drift, or a step of its own.
bool TsTransportGenerator::CannotWaitLonger(MuxTimeBase& timeBase) const
{
    HeldUnits_t const held = GetHeldUnits(timeBase);
    if (held.count == 0)
        return false;
    uint64_t const packets = m_MediaQueue.GetCount() + 1 + held.packets; // and the PCR that announces it
    return WouldOverstayPtsGap(held, packets) || IsDueOnSteppedClock(timeBase, packets);
}

TsTransportGenerator::HeldUnits_t TsTransportGenerator::GetHeldUnits(MuxTimeBase const& timeBase) const
{
    HeldUnits_t held;
    ForEachHeldHead(m_Inputs, m_TimeBaseOfPid, timeBase, [&](MuxInput const& input, MuxInput::Head_t const& head) {
        ++held.count;
        held.packets += head.unit.packets;
        if (input.lastStartAt && (!held.lastStartAt || *input.lastStartAt < *held.lastStartAt))
            held.lastStartAt = input.lastStartAt;
    });
    return held;
}

/// Whether the held units, leaving behind `packets`, would now come just short of the longest gap between two PES
/// packets with a time since their streams' last: a gap that the source left already longer is none of the holding's.
bool TsTransportGenerator::WouldOverstayPtsGap(HeldUnits_t const& held, uint64_t packets) const
{
    if (!held.lastStartAt)
        return false;
    uint64_t const leavesAt = m_Clocks->GetStreamTime() + BytesToMicroseconds(packets * TsPacket::SIZE, m_Bitrate);
    return leavesAt + PTS_GAP_MARGIN_US >= *held.lastStartAt + MAX_PTS_GAP_US &&
           leavesAt < *held.lastStartAt + MAX_PTS_GAP_US;
}

/// Whether a held unit, leaving behind `packets` on the clock as it reads after a step, would leave within a step's
/// threshold before its DTS. A unit already late there has times that the clock has yet to catch up with.
bool TsTransportGenerator::IsDueOnSteppedClock(MuxTimeBase& timeBase, uint64_t packets) const
{
    Pcr const clock = timeBase.ReadSteppedClock();
    if (!clock.IsValid())
        return false;
    Pcr const pcrAtLeaving = clock - m_Delay.load() + Pcr(PacketsToTicks(packets, m_Bitrate));
    Pcr const guard(MuxTimeBase::STEP_THRESHOLD);
    bool isDue = false;
    ForEachHeldHead(m_Inputs, m_TimeBaseOfPid, timeBase, [&](MuxInput const&, MuxInput::Head_t const& head) {
        isDue = isDue || (pcrAtLeaving.IsEarlierThan(head.unit.decodeTime) &&
                          !(pcrAtLeaving + guard).IsEarlierThan(head.unit.decodeTime));
    });
    return isDue;
}

/// While a new time base waits for the old one to leave, or the clock is unsettled or its line not yet found, the PCRs
/// go on with the old one.
/// The PCR that announces the new one moves the line by the clock's step, as measured against the local clock; only
/// when that is no longer known does it read the clock anew, which is as much off as the sender is ahead of its slots.
void TsTransportGenerator::StampPcr(TsPacket& packet, uint64_t overduePackets)
{
    unsigned const programKey = GetProgramId(packet.GetPid());
    MuxTimeBase* const timeBase = FindTimeBase(packet.GetPid());
    if (timeBase) {
        if (timeBase->Observe() != timeBase->announced && timeBase->announcing == 0)
            ChangeTimeBase(*timeBase);
        timeBase->TakeUpContinued();
    }
    bool const isAnnouncing = timeBase && timeBase->announcing != 0 && !timeBase->IsUnsettled();
    bool isShifted = false;
    if (isAnnouncing) {
        Pcr const step = timeBase->GetStep(timeBase->announced, timeBase->announcing);
        isShifted = step.IsValid() && m_Clocks->Shift(programKey, step);
        if (!isShifted)
            m_Clocks->Restart(programKey);
    }
    bool const keepLine =
        timeBase && (isShifted || timeBase->IsUnsettled() || (timeBase->IsChanging() && !isAnnouncing));
    if (m_Clocks->Stamp(packet, programKey, m_Delay, overduePackets, keepLine) && timeBase)
        timeBase->NoteReference();
    if (isAnnouncing) {
        timeBase->announced = timeBase->announcing;
        timeBase->announcing = 0;
    }
}

/// A unit that ends after its DTS tells of an overload.
void TsTransportGenerator::CheckDecodeTime(MediaPacket_t const& media)
{
    if (!media.decodeTime.IsValid() || !media.timeBase)
        return;
    Pcr const now = m_Clocks->GetPcrNow(media.timeBase->GetKey(), m_Delay);
    bool const isLate = now.IsValid() && media.decodeTime.IsEarlierThan(now);
    if (isLate && !m_IsLate)
        Qen::MyPrintf("%s()%d: Overloaded: PID %u leaves %lu ms after its decoding time", __func__, __LINE__,
                      unsigned(media.packet.GetPid()), (now - media.decodeTime).GetValue() / TICKS_PER_MS);
    if (isLate)
        m_OverflowListeners();
    m_IsLate = isLate;
}

void TsTransportGenerator::SendPacket(TsPacket& packet, uint64_t now)
{
    // After a late wake-up the stuffer and the pacer would each make up for the same slots. The stuffer gets no more
    // than are really overdue, and the pacer is told how many it took.
    // Nor does it hold back a PCR, which its nulls would go ahead of: the pacer grants the slots that it leaves.
    // Nor does it go past a table that falls due.
    uint64_t const overdue = m_RateController.GetOverduePackets(now);
    uint64_t const beforeTables = MicrosecondsToPackets(
        m_Tables->GetTimeBeforeDue(m_Clocks->GetStreamTime(), m_TsStandard, m_PatInterval, m_PmtInterval), m_Bitrate);
    m_Stuffer.Stuff(now, packet.GetPcrFlag() ? 0 : std::min({overdue, m_Clocks->GetPacketsBeforeDue(), beforeTables}));
    uint64_t const nulls = m_Stuffer.GetNullPacketCount();
    m_RateController.ChargePackets(nulls);
    m_Clocks->CountPackets(nulls);

    if (auto& counter = m_ContinuityCounters[packet.GetPid()]) {
        counter = NextContinuityCounter(*counter, packet);
        packet.SetContinuityCounter(*counter);
    }
    if (packet.GetPcrFlag())
        StampPcr(packet, overdue - nulls);
    m_Stuffer.Forward(packet, now);
    m_Clocks->CountPackets(1);
}

} // namespace Vyr
