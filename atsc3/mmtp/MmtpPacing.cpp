#include <vyr/atsc3/mmtp/MmtpContainer.h>

#include <qen/Log.h>
#include <vyr/es/core/AudioAccessUnit.h>
#include <vyr/es/hevc/HevcAu.h>
#include <vyr/foundation/stats/Math.h>

namespace Vyr {
namespace {

// In microseconds.
constexpr uint64_t START_DELAY = 1'000'000;
constexpr uint64_t MAX_LATENESS = 200'000;
constexpr uint64_t MAX_EARLINESS = 2'000'000;
constexpr uint64_t RELEASE_THRESHOLD = 1'000;

constexpr uint64_t MAX_DTS_STEP = Pcr::CLOCK_FREQUENCY;

/// Null for a unit that is neither HEVC nor audio.
std::unique_ptr<AccessUnit> CopyWithoutDts(AccessUnit const& unit)
{
    if (auto const* const video = dynamic_cast<HevcAu const*>(&unit))
        return std::make_unique<HevcAu>(unit.GetData().Clone(), unit.GetPts(), Pcr(), video->GetOffsets());
    if (auto const* const audio = dynamic_cast<AudioAccessUnit const*>(&unit))
        return std::make_unique<AudioAccessUnit>(AccessUnit(unit.GetData().Clone(), unit.GetPts(), Pcr()),
                                                 audio->GetCodecInfo(), 0);
    return nullptr;
}

/// What a queued unit costs, so that tiny ones count too.
size_t GetFootprint(AccessUnit const& unit)
{
    constexpr size_t BOOKKEEPING = 256;
    return unit.GetSize() + BOOKKEEPING;
}

} // namespace

void MmtpContainer::ReceiveOoodMode(unsigned int program, unsigned int stream, bool isOutOfOrder)
{
    if (isOutOfOrder)
        m_TimingTables.try_emplace({program, stream});
    else
        m_TimingTables.erase({program, stream});

    // What a stream that leaves the mode has queued still comes out at its time, and its later units behind it.
    if (m_TimingTables.empty() && !HasBacklog())
        ResetOoodMode();
    else if (!m_TimingTables.empty() && !std::exchange(m_IsPacing, true))
        m_Pacer.Run();
}

void MmtpContainer::ResetOoodMode()
{
    m_TimingTables.clear();
    m_StartTimes.clear();
    if (!std::exchange(m_IsPacing, false))
        return;

    m_Pacer.Cancel();
    std::lock_guard const lock(m_QueueMutex);
    m_Queue.clear();
    m_Backlogs.clear();
    m_QueuedBytes = 0;
}

void MmtpContainer::EndPacingOfOthers(std::set<unsigned int> const& programs)
{
    auto const isGone = [&](unsigned int program) { return !programs.contains(program); };
    std::erase_if(m_TimingTables, [&](auto const& timing) { return isGone(timing.first.first); });
    std::erase_if(m_StartTimes, [&](auto const& start) { return isGone(start.first); });
    {
        std::lock_guard const lock(m_QueueMutex);
        for (auto queued = m_Queue.begin(); queued != m_Queue.end();) {
            StreamKey const stream = queued->second.stream;
            if (!isGone(stream.first)) {
                ++queued;
                continue;
            }
            m_QueuedBytes -= GetFootprint(*queued->second.unit);
            if (auto const backlog = m_Backlogs.find(stream); --backlog->second.count == 0)
                m_Backlogs.erase(backlog);
            queued = m_Queue.erase(queued);
        }
    }
    if (m_TimingTables.empty() && !HasBacklog())
        ResetOoodMode();
}

void MmtpContainer::ReceiveAccessUnit(unsigned int program, unsigned int stream, AccessUnit const& unit)
{
    StreamKey const key(program, stream);
    if (auto const timing = m_TimingTables.find(key); timing != m_TimingTables.end()) {
        if (uint64_t const sendTime = GetSendTime(key, timing->second, unit); sendTime != 0)
            Enqueue(key, unit, sendTime);
    } else if (m_IsPacing && HasBacklog(key)) {
        Enqueue(key, unit, Qen::Time::GetTicks1M());
    } else {
        Publish(program, stream, unit);
    }
}

/// Every stream of a program is paced on one line from decoding times to send times, which the program's first unit
/// begins a second ahead. A unit is never dropped for its place: a stream whose decoding times break, or video that
/// the line would send too late or too early, begins the line afresh.
uint64_t MmtpContainer::GetSendTime(StreamKey stream, ServiceTimingTable_t& timing, AccessUnit const& unit)
{
    uint64_t const now = Qen::Time::GetTicks1M();
    bool const isVideo = dynamic_cast<HevcAu const*>(&unit) != nullptr;
    Pcr const dts = unit.GetDts();
    ProgramClock_t& clock = m_StartTimes[stream.first];

    bool isBroken = false;
    if (timing.last.IsValid() && Pcr::AbsDiff(timing.last, dts).GetValue() > MAX_DTS_STEP) {
        Qen::MyPrintf("DTS error detect. Reset timing table.");
        isBroken = true;
    }
    if (!timing.first.IsValid())
        timing.first = dts;
    timing.last = dts;
    if (clock.time == 0 || isBroken || Pcr::AbsDiff(clock.latest, dts).GetValue() > MAX_DTS_STEP)
        return Restart(clock, dts, now);
    clock.latest = dts;

    auto const distance = [&](Pcr from, Pcr to) {
        return Math::Scale(Pcr::AbsDiff(from, to).GetValue(), 1'000'000, Pcr::CLOCK_FREQUENCY);
    };
    uint64_t const sendTime = dts.IsSameOrLaterThan(clock.dts) ? clock.time + distance(clock.dts, dts)
                                                               : clock.time - distance(dts, clock.dts);
    if (!isVideo || (sendTime + MAX_LATENESS >= now && sendTime <= now + MAX_EARLINESS))
        return std::max<uint64_t>(sendTime, 1);

    Qen::MyPrintf("Video receive time is later than expected or 2 seconds earlier than expected. Reset the start time "
                  "based on next new video packet.");
    return Restart(clock, dts, now);
}

uint64_t MmtpContainer::Restart(ProgramClock_t& clock, Pcr dts, uint64_t now)
{
    clock = {.time = now + START_DELAY, .dts = dts, .latest = dts};
    return clock.time;
}

/// Never ahead of the stream's earlier units, whatever has happened to its clock.
void MmtpContainer::Enqueue(StreamKey stream, AccessUnit const& unit, uint64_t sendTime)
{
    std::unique_ptr<AccessUnit> copy = CopyWithoutDts(unit);
    std::lock_guard const lock(m_QueueMutex);
    if (!copy)
        return;
    if (m_QueuedBytes + GetFootprint(unit) > MAX_PACED_BYTES) {
        // A subscriber that stalls the pacer, or a clock far ahead
        m_PacedOverflowLog.Print("Paced units hold %zu bytes: drop a unit of program %u stream %u", m_QueuedBytes,
                                 stream.first, stream.second);
        return;
    }

    Backlog_t& backlog = m_Backlogs[stream];
    ++backlog.count;
    backlog.lastSendTime = std::max(backlog.lastSendTime, sendTime);
    m_QueuedBytes += GetFootprint(unit);
    m_Queue.emplace(backlog.lastSendTime, PacedUnit_t{stream, std::move(copy)});
    m_QueueChanged.NotifyOne();
}

bool MmtpContainer::HasBacklog(StreamKey stream)
{
    std::lock_guard const lock(m_QueueMutex);
    return m_Backlogs.contains(stream);
}

bool MmtpContainer::HasBacklog()
{
    std::lock_guard const lock(m_QueueMutex);
    return !m_Backlogs.empty();
}

bool MmtpContainer::SendPackets()
{
    std::unique_lock lock(m_QueueMutex);
    auto const getNextTime = [this] { return m_Queue.empty() ? Qen::Time::NEVER : m_Queue.begin()->first; };
    if (uint64_t const next = getNextTime(); next >= Qen::Time::GetTicks1M() + RELEASE_THRESHOLD) {
        m_QueueChanged.WaitUntil(lock, next, [&] { return getNextTime() != next; });
        return true;
    }

    auto const [stream, unit] = std::move(m_Queue.extract(m_Queue.begin()).mapped());
    lock.unlock();
    Publish(stream.first, stream.second, *unit);

    lock.lock();
    if (auto const backlog = m_Backlogs.find(stream); backlog != m_Backlogs.end()) {
        m_QueuedBytes -= GetFootprint(*unit);
        if (--backlog->second.count == 0)
            m_Backlogs.erase(backlog);
    }
    return true;
}

void MmtpContainer::SchedulerCallback(unsigned int program, unsigned int stream, AccessUnit const& unit, uint64_t)
{
    Publish(program, stream, unit);
}

} // namespace Vyr
