#include "net/repair/PathMerger.h"

#include <vyr/net/packet/Sequence.h>

namespace Vyr {
namespace {

/// So many too-old packets in a row, on every live path, mean that the sender has restarted.
constexpr size_t RESTART_RUN = 4;
/// The datagrams that the receive engine may hand over from one path in a row.
constexpr size_t RECEIVE_BATCH = 32;
/// The active queue counts as being at its depth when it is less than this short of it.
constexpr size_t DEPTH_SLACK = 5;
/// A path whose sender has gone over to a new SSRC holds up to so many of its packets until the other path follows:
/// more than the skew between two paths, at any rate that a path of the switcher carries.
constexpr size_t MAX_NEW_SOURCE_HELD = 4096;
/// A path whose packets carry arrival times is silent once the other path's have come so much later, in 27 MHz ticks:
/// longer than a receiving thread stands still on a loaded host.
constexpr uint64_t SILENCE_TICKS = 27'000'000;
/// Arrival times less than 20 ms apart tell nothing of which came first: the receive engine hands datagrams over in
/// batches. A packet that arrived so much before the other path's latest was held up on its way.
constexpr uint64_t MOMENT_TICKS = 540'000;

size_t Other(size_t path)
{
    return 1 - path;
}

/// In 27 MHz ticks; 0 when the packet carries none.
uint64_t GetArrival(RtpPacketPtr const& packet)
{
    auto const* const arrived = packet ? packet->AsArrival() : nullptr;
    return arrived ? arrived->GetArrivalRaw() : 0;
}

/// 0 unless `number` is the older.
size_t GetLag(uint16_t number, uint16_t reference)
{
    return static_cast<size_t>(std::max(Sequence::Offset(number, reference), 0));
}

} // namespace

void PathMerger::Put(size_t index, RtpPacketPtr packet)
{
    Hear(index, {&packet, 1});
    Place(index, std::move(packet), 0);
}

void PathMerger::Put(size_t index, std::span<RtpPacketPtr const> run)
{
    if (run.empty())
        return;
    Hear(index, run);
    for (RtpPacketPtr const& packet : run)
        if (packet && packet->IsValid())
            Place(index, packet, run.size() - 1);
    Path_t& path = m_Paths[index];
    path.runRoom = std::min(path.runRoom + run.size() - 1, path.queue.size());
}

void PathMerger::Hear(size_t index, std::span<RtpPacketPtr const> arrivals)
{
    Path_t& path = m_Paths[index];
    for (RtpPacketPtr const& packet : arrivals) {
        if (uint64_t const stamp = GetArrival(packet); stamp != 0) {
            path.heardAt = std::max(path.heardAt.value_or(0), stamp);
            m_LatestArrival = std::max(m_LatestArrival, stamp);
        }
    }
    path.silence = 0;
    if (Path_t& other = m_Paths[Other(index)]; IsLive(other))
        ++other.silence;
}

void PathMerger::Place(size_t index, RtpPacketPtr packet, size_t extraRoom)
{
    Path_t& path = m_Paths[index];
    ++m_Paths[Other(index)].sinceNewSource;

    uint16_t const number = packet->GetSequenceNumber();
    // The stream is the one that came first, whether or not a packet has yet been taken from it.
    if (!m_Source)
        m_Source = packet->GetSsrc();
    // A path that was taken for gone at the restart, and that still brings the stream before it, hands over its
    // backlog: the other path has brought that.
    if (path.wasGone && packet->GetSsrc() == m_PreviousSource && m_PreviousSource != m_Source)
        return;
    if (packet->GetSsrc() != *m_Source && !path.newSource) {
        path.newSource = true;
        path.sinceNewSource = path.newest ? 0 : MAX_NEW_SOURCE_HELD; // or it never carried the stream
        path.tooOld.clear();
    } else if (packet->GetSsrc() == *m_Source && path.newSource) {
        // It was taken for gone at the re-base, and brought the stream before until it came to this one: what it
        // held has had its turn.
        path.newSource = false;
        path.tooOld.clear();
    }
    if (m_Restarting || path.newSource || MayBeRestart(path, number)) {
        SetAside(path, std::move(packet));
        return;
    }
    path.tooOld.clear();
    path.newest = number;
    path.wasGone = false;
    if (IsStale(number))
        return;
    FillWhenDeepEnough();
    // A backlog that the path's thread hands over after standing still came well before what the other path has
    // brought since: the queue takes as much again as its limit of it, like a run, and what follows it while it lasts.
    uint64_t const arrival = GetArrival(packet);
    Path_t const& other = m_Paths[Other(index)];
    bool const backlog = arrival != 0 && other.heardAt && arrival + MOMENT_TICKS < *other.heardAt;
    size_t const room = m_Limits.queueLimit + std::max({extraRoom, path.runRoom, backlog ? m_Limits.queueLimit : 0});
    if (path.queue.size() < room) {
        path.runRoom = std::min(path.runRoom + backlog, path.queue.size());
        path.queue.push_back(std::move(packet));
    }
    DropPassed(path);
}

bool PathMerger::IsPacketDue() const
{
    if (m_Restarting)
        return true;
    auto const isDeep = [](Path_t const& path) { return path.queue.size() > path.wakeThreshold; };
    return m_Filled && std::ranges::any_of(m_Paths, isDeep) && !AwaitsLaggingPath() && !AwaitsGapToClose();
}

RtpPacketPtr PathMerger::Take()
{
    size_t const wasActive = m_Active;
    auto const inSequence = FindNextSyncPath();
    m_Active = inSequence ? *inSequence : FindInitialPath();

    Path_t& active = m_Paths[m_Active];
    RtpPacketPtr packet = std::move(active.queue.front());
    active.PopFront();
    if (IsStale(packet->GetSequenceNumber())) {
        RestartWhenEmpty();
        return nullptr;
    }
    Settle(m_Paths[Other(m_Active)], packet->GetSequenceNumber());

    bool const hadExpected = m_Expected.has_value();
    m_Expected = Sequence::Next(packet->GetSequenceNumber());
    for (Path_t& path : m_Paths)
        DropPassed(path);
    if (hadExpected)
        AdaptThreshold(m_Paths[wasActive], m_Paths[Other(wasActive)]);
    RestartWhenEmpty();
    return packet;
}

std::deque<RtpPacketPtr> PathMerger::Drain()
{
    std::deque<RtpPacketPtr> remaining;
    while (GetDepth(0) + GetDepth(1) > 0) {
        // After a gap that neither path closes, the stream goes on from the nearest front ahead. A queue that holds
        // another stream, or packets whose turn has passed, is discarded.
        if (m_Expected && !FindNextSyncPath()) {
            Path_t const& nearest = GetLead(m_Paths[0]) < GetLead(m_Paths[1]) ? m_Paths[0] : m_Paths[1];
            if (GetLead(nearest) > m_Limits.queueLimit)
                break;
            m_Expected = nearest.GetFront();
        }
        if (RtpPacketPtr packet = Take())
            remaining.push_back(std::move(packet));
    }
    // A sender that restarted on one path only, as far as the other has come; not a path that has carried another
    // stream for longer than any skew.
    for (Path_t& path : m_Paths)
        if (path.newSource && path.sinceNewSource < MAX_NEW_SOURCE_HELD)
            std::ranges::move(path.tooOld, std::back_inserter(remaining));
    m_Paths = {};
    m_LatestArrival = 0;
    m_Filled = m_Restarting = false;
    return remaining;
}

/// The path itself has stepped back, or it has just begun further behind than any lagging path could be, or it
/// goes on with a run that did so. A path that lags further than that, but keeps its own order, only brings
/// packets whose turn has passed.
bool PathMerger::MayBeRestart(Path_t const& path, uint16_t number) const
{
    if (FollowsRun(path, number))
        return true;
    std::optional<uint16_t> next = m_Expected;
    if (!next && m_Filled && !path.queue.empty()) // the first packet is due, but has yet to be taken
        next = path.GetFront();
    size_t const lag = next ? GetLag(number, *next) : 0;
    // A path that was taken for gone at the last restart may lag by as much as a restarted path holds.
    if (!path.newest)
        return lag > (path.wasGone ? MAX_NEW_SOURCE_HELD : m_Limits.queueLimit);
    return lag > 0 && GetLag(number, *path.newest) > m_Limits.syncThreshold;
}

/// At or behind the last packet taken, by no more than half the numbers.
bool PathMerger::IsStale(uint16_t number) const
{
    return m_Expected && Sequence::IsBefore(number, *m_Expected);
}

/// By the arrival times where the path's packets carry them, so that a receiving thread that stands still, or a run
/// handed over at once, does not count as silence; else by the other path's packets since this one's last.
bool PathMerger::IsLive(Path_t const& path) const
{
    if (path.heardAt)
        return m_LatestArrival - *path.heardAt < SILENCE_TICKS;
    return path.silence < m_Limits.queueLimit;
}

/// Since the first of the run came; by the arrival times where both carry them, so that a backlog that comes at once
/// after the path's thread stood still does not count as the other path's silence.
bool PathMerger::WasHeardDuring(Path_t const& path, std::deque<RtpPacketPtr> const& run) const
{
    if (uint64_t const since = run.empty() ? 0 : GetArrival(run.front()); since != 0 && path.heardAt)
        return *path.heardAt + MOMENT_TICKS >= since;
    return path.silence < run.size();
}

/// Within the window after the last packet set aside.
bool PathMerger::FollowsRun(Path_t const& path, uint16_t number) const
{
    if (path.tooOld.empty())
        return false;
    size_t const step = Sequence::Distance(path.tooOld.back()->GetSequenceNumber(), number);
    return step > 0 && step <= m_Limits.syncThreshold;
}

/// A run of too-old packets is held as long as a restarted sender's on another SSRC where the path's packets carry
/// arrival times, which judge the other path's silence only after a thread could have stood still; else a queue's
/// length, by when the other path counts as silent by its packets.
size_t PathMerger::GetHoldLimit(Path_t const& path) const
{
    return path.newSource || path.heardAt ? MAX_NEW_SOURCE_HELD : m_Limits.queueLimit;
}

/// Only a run of packets that follow one another, gaps within the window aside, counts towards a restart.
void PathMerger::SetAside(Path_t& path, RtpPacketPtr packet)
{
    if (!m_Restarting && !path.newSource && !FollowsRun(path, packet->GetSequenceNumber()))
        path.tooOld.clear();
    Path_t const& other = m_Paths[&path == &m_Paths[0] ? 1 : 0];
    // What is held is not dropped for want of a verdict on the other path, whose arrival times may not yet tell: once
    // the set is full, a path that has brought nothing since the first of it came counts as gone.
    bool const full = path.tooOld.size() >= GetHoldLimit(path);
    bool const otherGone = full && !m_Restarting && !WasHeardDuring(other, path.tooOld);
    if (full && !otherGone)
        path.tooOld.pop_front();
    path.tooOld.push_back(std::move(packet));
    if (m_Restarting)
        return;

    auto const agrees = [&](Path_t const& each) {
        return (&each == &other && otherGone) || !IsLive(each) || each.newSource || each.tooOld.size() >= RESTART_RUN;
    };
    if (std::ranges::all_of(m_Paths, agrees)) {
        m_Restarting = true;
        RestartWhenEmpty();
    } else if (!path.newSource && WasHeardDuring(other, path.tooOld) &&
               path.tooOld.size() > m_Limits.syncThreshold + RECEIVE_BATCH) {
        // The other path has kept the old numbering for longer than any lag within the window: this one lags
        // further. Had it been silent all along, the run waits until it counts as gone, and then is a restart.
        path.newest = path.tooOld.back()->GetSequenceNumber();
        path.tooOld.clear();
    }
}

void PathMerger::RestartWhenEmpty()
{
    if (!m_Restarting || GetDepth(0) + GetDepth(1) > 0)
        return;
    for (Path_t& path : m_Paths) {
        path.wasGone = !IsLive(path);
        // What it held comes at once, as a run: it may take the queue beyond its limit, and the packets that follow
        // still have room while the switcher works through it.
        if (!path.wasGone) {
            path.queue.swap(path.tooOld);
            path.runRoom = path.queue.size();
        }
        path.tooOld.clear();
        path.newest.reset();
        path.newSource = false;
    }
    m_Expected.reset();
    m_PreviousSource = std::exchange(m_Source, std::nullopt);
    for (Path_t const& path : m_Paths)
        if (!m_Source && !path.queue.empty())
            m_Source = path.queue.front()->GetSsrc();
    m_Restarting = false;
}

void PathMerger::FillWhenDeepEnough()
{
    if (m_Filled || std::max(GetDepth(0), GetDepth(1)) <= m_Limits.syncThreshold)
        return;
    for (Path_t& path : m_Paths)
        path.wakeThreshold = std::min(path.queue.size(), m_Limits.syncThreshold + 1);
    m_Filled = true;
}

/// How far the path's front is ahead of the expected number; SIZE_MAX when either is lacking.
size_t PathMerger::GetLead(Path_t const& path) const
{
    return m_Expected && !path.queue.empty() ? Sequence::Distance(*m_Expected, path.GetFront()) : SIZE_MAX;
}

/// Whatever the wake thresholds have become, a gap on one path is not given up while the other may still close it.
bool PathMerger::AwaitsLaggingPath() const
{
    auto const& [first, second] = m_Paths;
    if (!first.queue.empty() && !second.queue.empty())
        return false;
    Path_t const& leading = first.queue.empty() ? second : first;
    return GetLead(leading) != 0 && leading.queue.size() <= m_Limits.syncThreshold;
}

/// Neither front is the expected packet: it is given up only when every path that is still heard from has passed it,
/// or a queue is full.
bool PathMerger::AwaitsGapToClose() const
{
    if (!m_Expected || GetLead(m_Paths[0]) == 0 || GetLead(m_Paths[1]) == 0)
        return false;
    auto const isFull = [this](Path_t const& path) { return path.queue.size() >= m_Limits.queueLimit + path.runRoom; };
    auto const mayBringIt = [this](Path_t const& path) { return IsLive(path) && !HasPassed(path, *m_Expected); };
    return std::ranges::none_of(m_Paths, isFull) && std::ranges::any_of(m_Paths, mayBringIt);
}

/// Its packets come in order, so it has passed a number that lies before its front, or before its newest.
bool PathMerger::HasPassed(Path_t const& path, uint16_t number) const
{
    if (!path.queue.empty())
        return Sequence::IsBefore(number, path.GetFront());
    return path.newest && Sequence::IsBefore(number, *path.newest);
}

/// The path whose front is nearest ahead of the expected number, the active one if both are; none if that is far.
std::optional<size_t> PathMerger::FindNextSyncPath() const
{
    size_t const other = Other(m_Active);
    size_t const nearest = GetLead(m_Paths[other]) < GetLead(m_Paths[m_Active]) ? other : m_Active;
    return GetLead(m_Paths[nearest]) <= m_Limits.syncThreshold ? std::optional(nearest) : std::nullopt;
}

/// The path with the older front if they carry the same stream, else the first.
size_t PathMerger::FindInitialPath()
{
    auto& [first, second] = m_Paths;
    if (first.queue.empty() || second.queue.empty())
        return first.queue.empty() ? 1 : 0;
    int const offset = Sequence::Offset(first.GetFront(), second.GetFront());
    m_Aligned = static_cast<size_t>(std::abs(offset)) <= m_Limits.syncThreshold;
    return m_Aligned && offset < 0 ? 1 : 0;
}

/// Finds out how the other path stands to the packet just taken, and keeps a foreign stream from piling up on it. A
/// path that lags by less than a queue keeps what it holds ahead of the packet taken, which may fill a gap to come.
void PathMerger::Settle(Path_t& other, uint16_t taken)
{
    size_t const lead = other.queue.empty() ? SIZE_MAX : Sequence::Distance(taken, other.GetFront());
    if (lead == 0) {
        m_Aligned = true;
    } else if (lead > m_Limits.syncThreshold) {
        m_Aligned = false;
        bool const foreign =
            !other.queue.empty() &&
            static_cast<size_t>(std::abs(Sequence::Offset(taken, other.GetFront()))) > m_Limits.queueLimit;
        // Under a backlog the depth says nothing about the stream: this may be the same one after a long gap.
        bool const backlog = GetDepth(m_Active) > m_Paths[m_Active].wakeThreshold;
        while (foreign && !backlog && other.queue.size() > m_Limits.syncThreshold)
            other.PopFront();
    }
}

/// Keeps a lagging path's queue short, and a path that is silent or astray from setting the pace.
void PathMerger::AdaptThreshold(Path_t const& active, Path_t& other) const
{
    size_t const syncThreshold = m_Limits.syncThreshold;
    if (!m_Aligned) {
        if (GetLead(other) > syncThreshold)
            other.wakeThreshold = syncThreshold;
    } else if (active.wakeThreshold >= DEPTH_SLACK && active.queue.size() > active.wakeThreshold - DEPTH_SLACK &&
               other.queue.size() <= syncThreshold) {
        other.wakeThreshold = other.queue.size();
    }
}

void PathMerger::DropPassed(Path_t& path) const
{
    while (m_Expected && !path.queue.empty()) {
        size_t const lag = GetLag(path.GetFront(), *m_Expected);
        if (lag == 0 || lag > m_Limits.queueLimit)
            break;
        path.PopFront();
    }
}

} // namespace Vyr
