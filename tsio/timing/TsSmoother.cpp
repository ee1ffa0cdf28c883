#include <vyr/tsio/timing/TsSmoother.h>

#include <qen/Log.h>
#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr uint64_t BURST_PERIOD_US = 2000;
constexpr size_t FILL_HISTORY_SIZE = 20;
constexpr size_t SPARE_BUFFER_COUNT = 4096;
constexpr uint64_t STEERING_STEP = 20'000; // bit/s
/// This close to the target, in packets, the rate returns to the input's.
constexpr uint64_t SETTLED_DISTANCE = 9;
constexpr uint64_t CONFIRMATIONS_NEEDED = 4;
constexpr uint64_t PCR_TIMEOUT_US = 100'000;
constexpr uint64_t DANGER_LIMIT = 5400;
/// False PCRs can claim any rate, and must not size the queue.
constexpr uint64_t HIGHEST_BELIEVED_BITRATE = 1'000'000'000;

uint64_t MillisecondsToPackets(uint64_t milliseconds, uint64_t bitrate)
{
    return Math::Scale(milliseconds, std::min(bitrate, HIGHEST_BELIEVED_BITRATE),
                       TsSmoother::BITS_PER_PACKET * TsSmoother::MS_PER_SECOND);
}

} // namespace

TsSmoother::TsSmoother()
    : m_Queue(std::make_unique<SpscBoundedQueue<ArrivalTsPacket>>(PACKET_BUFFER_SIZE)),
      m_SpareBuffers(SPARE_BUFFER_COUNT),
      m_FillHistory(FILL_HISTORY_SIZE, true),
      m_Thread({this, &TsSmoother::SendPackets}, "VYR-TsSmooth")
{
    m_Pacer.SetBurstPeriod(BURST_PERIOD_US);
}

TsSmoother::~TsSmoother()
{
    Stop();
}

void TsSmoother::SetBufferType(BufferType_e type)
{
    m_BufferType = type;
    m_ResetRequested = true;
}

void TsSmoother::SetDelay(uint64_t delay)
{
    m_Delay = delay;
    m_ResetRequested = true;
}

void TsSmoother::Start()
{
    std::lock_guard const lock(m_Mutex);
    m_Started = true;
}

void TsSmoother::Stop()
{
    std::lock_guard const lock(m_Mutex);
    m_Started = false;
    if (PauseSender() != SenderState_e::Stopped)
        Drain();
}

/// A full reset starts anew; any other keeps what is queued, and steers towards the new target.
void TsSmoother::ResetTsSmoother(bool full)
{
    std::lock_guard const lock(m_Mutex);
    if (full) {
        Stop();
        ResetInputBitrateCalculation();
    } else {
        UpdateDelay();
    }
    Start();
}

void TsSmoother::ResetInputBitrateCalculation()
{
    std::lock_guard const lock(m_Mutex);
    m_BitrateCalculator.Reset();
    m_Confirmations = 0;
    m_InputBitrate = 0;
    m_PcrPid = 0;
}

void TsSmoother::PutPacket(ArrivalTsPacket const& packet)
{
    std::lock_guard const lock(m_Mutex);
    MeasureBitrate(packet);
    WatchPcrPid(packet);
    if (!m_Started)
        return;
    if (m_ResetRequested && m_ResetRequested.exchange(false))
        ResetTsSmoother(m_FullResetRequested.exchange(false));
    if (m_PacingBitrate != 0 && !Enqueue(packet))
        m_OverflowLog.Print("Warning: Delay buffer is overflow. Curret Delay: %zu.", size_t{m_TargetFill});
}

void TsSmoother::MeasureBitrate(TsPacket const& packet)
{
    if (!m_BitrateCalculator.PutTsPacket(packet))
        return;
    uint64_t const bitrate = m_BitrateCalculator.CalculateBitrate();
    bool const isFirst = m_InputBitrate == 0;
    if (isFirst || ConfirmsNewBitrate(bitrate)) {
        m_InputBitrate = bitrate;
        if (isFirst || m_PacingBitrate != 0)
            m_ResetRequested = true;
    }
    if (m_PacingBitrate == 0)
        m_PacingBitrate = bitrate;
}

bool TsSmoother::ConfirmsNewBitrate(uint64_t bitrate)
{
    uint64_t const change = Math::AbsDiff(bitrate, m_InputBitrate);
    if (change == 0)
        return false;
    bool const isLarge = change > MIN_BITRATE_CHANGE_BITS;
    if (isLarge && m_Confirmations < CONFIRMATIONS_NEEDED) {
        ++m_Confirmations;
        m_BitrateCalculator.Reset();
        return false;
    }
    m_Confirmations = 0;
    return isLarge;
}

void TsSmoother::WatchPcrPid(TsPacket const& packet)
{
    if (!ReadPcr(packet).IsValid())
        return;
    uint64_t const now = Qen::Time::GetTicks1M();
    if (m_PcrPid == 0)
        m_PcrPid = packet.GetPid();
    if (m_PcrPid == packet.GetPid())
        m_LastPcrTime = now;
    else if (now - m_LastPcrTime > PCR_TIMEOUT_US)
        RequestFullReset();
}

void TsSmoother::RequestFullReset()
{
    m_FullResetRequested = true;
    m_ResetRequested = true;
}

void TsSmoother::UpdateDelay()
{
    uint64_t const delay = m_Delay;
    if (delay == 0)
        return;
    bool const inPackets = m_BufferType == BUFFER_TYPE_PACKETS || m_InputBitrate == 0;
    uint64_t const target = inPackets ? delay : std::max<uint64_t>(MillisecondsToPackets(delay, m_InputBitrate), 1);
    if (2 * target > m_BufferSize)
        GrowQueue(2 * target);
    m_TargetFill = target;
}

/// Moves what is queued into a larger queue, while the sender waits.
void TsSmoother::GrowQueue(uint64_t size)
{
    SenderState_e const state = PauseSender();
    auto larger = std::make_unique<SpscBoundedQueue<ArrivalTsPacket>>(size + 1);
    while (std::optional<ArrivalTsPacket> packet = m_Queue->TryPop())
        larger->TryPush(std::move(*packet));
    m_Queue = std::move(larger);
    m_BufferSize = size;
    if (state != SenderState_e::Stopped) {
        m_SenderState = state;
        m_Thread.Run();
    }
}

/// Returns the state that the sender was in. It sends nothing more, and keeps what is queued.
TsSmoother::SenderState_e TsSmoother::PauseSender()
{
    SenderState_e const state = m_SenderState.exchange(SenderState_e::Stopped);
    if (state != SenderState_e::Stopped) {
        WakeSender();
        m_Thread.PauseAndWait();
    }
    return state;
}

bool TsSmoother::Enqueue(ArrivalTsPacket const& packet)
{
    if (m_SenderState == SenderState_e::Stopped) {
        m_Pacer.SetBitrate(m_PacingBitrate);
        m_SenderState = SenderState_e::Buffering;
        m_Thread.Run();
    }

    std::optional<ByteSlice> spare = m_SpareBuffers.TryPop();
    ArrivalTsPacket copy(spare ? std::move(*spare) : ByteSlice(TsPacket::SIZE), packet.GetArrivalRaw());
    copy.CopyFrom(packet);
    bool const queued = m_Queue->TryPush(std::move(copy));
    if (m_SenderState == SenderState_e::Buffering && m_Queue->GetFillLevel() >= m_TargetFill)
        WakeSender();
    return queued;
}

void TsSmoother::WakeSender()
{
    std::lock_guard const lock(m_WakeMutex);
    m_Wake.NotifyOne();
}

bool TsSmoother::SendPackets()
{
    TsRateController::Sleeper const sleeper(this, &TsSmoother::SleepUntil);
    while (AwaitTargetFill()) {
        uint64_t const fill = m_Queue->GetFillLevel();
        m_FillHistory.Add(fill);
        if (fill == 0) {
            SetSenderState(SenderState_e::Buffering);
            continue;
        }
        // A pause between pacing and taking the packet keeps it queued.
        if (!m_Pacer.PacePacket(sleeper))
            break;
        std::optional<ArrivalTsPacket> packet = m_Queue->TryPop();
        WatchFill(fill);
        packet->SetArrivalRaw(Qen::Time::GetTicks27M());
        Publish(*packet);
        if (packet->GetData().IsSoleOwner())
            m_SpareBuffers.TryPush(std::move(packet->GetData()));
    }
    return false;
}

/// False when the sender is to stop.
bool TsSmoother::AwaitTargetFill()
{
    SenderState_e const state = m_SenderState;
    if (state != SenderState_e::Buffering)
        return state == SenderState_e::Sending;
    auto const isFilled = [this] { return m_Queue->GetFillLevel() >= m_TargetFill; };
    if (!isFilled()) {
        m_FillHistory.Reset();
        m_Pacer.Reset(); // or the time spent waiting would be caught up in one burst
        std::unique_lock lock(m_WakeMutex);
        m_Wake.Wait(lock, [&] { return m_SenderState == SenderState_e::Stopped || isFilled(); });
    }
    return SetSenderState(SenderState_e::Sending);
}

/// Leaves a stopped sender stopped, and then returns false.
bool TsSmoother::SetSenderState(SenderState_e state)
{
    SenderState_e current = m_SenderState;
    while (current != SenderState_e::Stopped && !m_SenderState.compare_exchange_weak(current, state)) {
    }
    return current != SenderState_e::Stopped;
}

bool TsSmoother::SleepUntil(uint64_t deadline)
{
    std::unique_lock lock(m_WakeMutex);
    return !m_Wake.WaitUntil(lock, deadline, [this] { return m_SenderState == SenderState_e::Stopped; });
}

void TsSmoother::WatchFill(uint64_t fill)
{
    if (fill < m_BufferSize - MAX_BUFFER_THRESHOLD) {
        if (m_FillHistory.IsHistoryFull())
            Steer();
    } else if (++m_DangerCount > DANGER_LIMIT) {
        m_DangerLog.Print("%s()%d: Delay buffer is always in danger range to overflow, need to be reset.",
                          "SendPackets", __LINE__);
        RequestFullReset();
    }
}

void TsSmoother::Steer()
{
    uint64_t const input = m_InputBitrate;
    uint64_t const target = m_TargetFill;
    uint64_t pacing = m_PacingBitrate;
    uint64_t const tolerance = MillisecondsToPackets(ACCEPTABLE_DELAY_MS, pacing);
    uint64_t const low = target - std::min(tolerance, target);
    uint64_t const high = std::min(target + tolerance, m_BufferSize - MAX_BUFFER_THRESHOLD);
    uint64_t const average = m_FillHistory.GetAverage();

    if (average >= high)
        pacing += STEERING_STEP;
    else if (average <= low)
        pacing -= pacing > std::max(input / 2, STEERING_STEP) ? STEERING_STEP : 0;
    else if (Math::AbsDiff(average, target) <= SETTLED_DISTANCE && pacing != input && input != 0)
        pacing = input;
    else
        return;
    m_PacingBitrate = pacing;
    m_Pacer.UpdateBitrate(pacing);
}

void TsSmoother::Drain()
{
    while (m_Queue->TryPop()) {
    }
    m_Pacer.Reset();
    m_FillHistory.Reset();
    m_PacingBitrate = 0;
}

} // namespace Vyr
