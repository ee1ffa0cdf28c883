#include "net/repair/PathMerger.h"

#include <vyr/net/packet/Sequence.h>
#include <vyr/net/repair/RtpSeamlessSwitcher.h>
#include <vyr/net/repair/SequenceClassifier.h>

#include <bit>
#include <cstring>

namespace Vyr {
namespace {

constexpr uint64_t SILENCE_TICKS = RtpSeamlessSwitcher::SILENCE_TICKS;
/// Where the extended numbers of a stream begin, far from zero either way.
constexpr int64_t ORIGIN = int64_t(1) << 40;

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

/// Whether `number` lies within `behind` before `reference` or `ahead` after it.
bool IsNear(uint16_t reference, uint16_t number, size_t behind, size_t ahead = SequenceClassifier::MAX_MISORDER)
{
    int const offset = Sequence::Offset(reference, number);
    return offset >= -static_cast<int64_t>(behind) && offset <= static_cast<int64_t>(ahead);
}

/// In sequence after `previous`, a few losses aside.
bool Follows(RtpPacket const& previous, RtpPacket const& packet)
{
    int const step = Sequence::Offset(previous.GetSequenceNumber(), packet.GetSequenceNumber());
    return packet.GetSsrc() == previous.GetSsrc() && step > 0 && step <= SequenceClassifier::MAX_FOLLOWING_STEP;
}

/// Tells one payload from another, eight bytes at a time in four lanes that are mixed at the end as splitmix64 mixes.
/// Never 0, which stands for none.
uint64_t Digest(RtpPacket const& packet)
{
    ByteSlice const payload = packet.GetPayload();
    unsigned char const* const bytes = payload.data();
    size_t const size = payload.size();
    std::array<uint64_t, 4> lanes{1, 2, 3, 4};
    size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        for (size_t lane = 0; lane < lanes.size(); ++lane) {
            uint64_t word;
            std::memcpy(&word, bytes + at + 8 * lane, sizeof word);
            lanes[lane] = std::rotl((lanes[lane] ^ word) * 0x9E37'79B9'7F4A'7C15, 31);
        }
    }
    uint64_t hash = size;
    for (; at < size; ++at)
        hash = (hash ^ bytes[at]) * 0x0100'0000'01B3;
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        hash = std::rotl(hash ^ lanes[lane], 17) * 0xBF58'476D'1CE4'E5B9;
    hash ^= hash >> 31;
    return hash != 0 ? hash : 1;
}

bool IsNext(RtpPacket const& previous, RtpPacket const& packet)
{
    return packet.GetSsrc() == previous.GetSsrc() &&
           packet.GetSequenceNumber() == Sequence::Next(previous.GetSequenceNumber());
}

/// At the same number of the same SSRC.
bool IsCopyOf(RtpPacket const& previous, RtpPacket const& packet)
{
    return packet.GetSsrc() == previous.GetSsrc() && packet.GetSequenceNumber() == previous.GetSequenceNumber();
}

} // namespace

bool PathMerger::Numbering_t::IsContinuedBy(RtpPacket const& packet) const
{
    return packet.GetSsrc() == ssrc && IsNear(newest, packet.GetSequenceNumber(), SequenceClassifier::MAX_MISORDER);
}

PathMerger::PathMerger(Limits_t limits) : m_Limits(limits), m_Window(ROOM), m_Records(ROOM) {}

void PathMerger::Put(size_t path, std::span<RtpPacketPtr const> run)
{
    if (run.empty())
        return;
    Hear(path, run);
    for (RtpPacketPtr const& packet : run)
        if (packet && packet->IsValid())
            Accept(path, packet);
    GoOverWhenNoneCarries();
}

void PathMerger::Hear(size_t index, std::span<RtpPacketPtr const> run)
{
    Path_t& path = m_Paths[index];
    Path_t& other = m_Paths[Other(index)];
    for (RtpPacketPtr const& packet : run) {
        if (uint64_t const stamp = GetArrival(packet); stamp != 0) {
            path.silenceTime.Hear(stamp);
            other.silenceTime.HearOther(stamp);
            m_LatestArrival = std::max(m_LatestArrival, stamp);
        }
    }
    path.heard = true;
    path.silence = 0;
    other.silence += other.silence < SIZE_MAX;
}

void PathMerger::Accept(size_t index, RtpPacketPtr packet)
{
    Path_t& path = m_Paths[index];
    uint16_t const number = packet->GetSequenceNumber();
    if (path.steppedBack) {
        // In sequence, one by one: a copy damaged in both, right before the next, is all that looks the same. A next
        // that repeats what the stream has at its number confirms nothing, as padding that a restart repeats may not:
        // after as many such as confirm a restart, the first was a damaged copy ahead of a late run of copies.
        if (IsNext(*path.probation.back(), *packet)) {
            bool const copy = IsCopyAt(Sequence::Extend(m_Newest, number), *packet);
            path.probation.push_back(std::move(packet));
            if (copy && ++path.steppedCopies >= PROBATION) {
                path.probation.clear();
                path.steppedBack = false;
            } else if (!copy && path.probation.size() >= PROBATION)
                TakeUp(index);
            return;
        }
        // A late copy of the stream before, a stray or a damaged number leaves the restart on probation.
        bool const near = packet->GetSsrc() == path.numbering->ssrc &&
                          IsNear(path.probation.back()->GetSequenceNumber(), number, SequenceClassifier::MAX_MISORDER);
        if (!near || IsCopyAt(Sequence::Extend(m_Newest, number), *packet))
            return;
        path.probation.clear();
        path.steppedBack = false;
    }
    if (path.numbering && path.numbering->IsContinuedBy(*packet)) {
        // Behind its newest: a copy, one displaced, or the first of a sender that restarted a little behind.
        if (path.merged && !Sequence::IsBefore(path.numbering->newest, number) &&
            IsNewAt(Sequence::Extend(m_Newest, number), *packet)) {
            path.probation = {std::move(packet)};
            path.steppedBack = true;
            path.steppedCopies = 0;
            return;
        }
        path.probation.clear();
        if (Sequence::IsBefore(path.numbering->newest, number))
            path.numbering->newest = number;
        if (path.merged)
            return Place(index, std::move(packet));
        // A path that left the merged stream for a numbering a few back, and brings beyond where it left what the
        // stream has there: it took a damaged copy for a restart. (Where a restart repeats a number, padding may well
        // repeat what came there.)
        if (int64_t const extended = Sequence::Extend(m_Newest, number);
            path.leftBack && extended > *path.leftAt && IsCopyAt(extended, *packet))
            return Rejoin(index, std::move(packet));
        // A path that lagged further, and has caught up with the merged stream; not one that left it.
        if (!path.leftAt && packet->GetSsrc() == *m_Stream &&
            IsNear(static_cast<uint16_t>(m_Newest), number, SequenceClassifier::MAX_MISORDER))
            return Join(index, std::move(packet));
        path.held.push_back(std::move(packet));
        if (path.held.size() > ROOM)
            path.held.pop_front();
        return;
    }
    // A path's first packets join the merged stream at once where they lie near it.
    if (!path.numbering && m_Stream && packet->GetSsrc() == *m_Stream &&
        IsNear(static_cast<uint16_t>(m_Newest), number, SequenceClassifier::MAX_MISORDER)) {
        path.numbering = {packet->GetSsrc(), number};
        path.merged = true;
        return Place(index, std::move(packet));
    }
    if (!path.probation.empty() && !Follows(*path.probation.back(), *packet)) {
        // A copy of the last on probation, perhaps damaged, changes nothing.
        if (IsCopyOf(*path.probation.back(), *packet))
            return;
        path.probation.clear();
    }
    path.probation.push_back(std::move(packet));
    if (path.probation.size() >= PROBATION)
        TakeUp(index);
}

/// The packets on probation have confirmed a numbering: the path now follows it.
void PathMerger::TakeUp(size_t index)
{
    Path_t& path = m_Paths[index];
    std::vector<RtpPacketPtr> confirmed = std::exchange(path.probation, {});
    bool const steppedBack = std::exchange(path.steppedBack, false);
    RtpPacket const& first = *confirmed.front();
    bool const wasCarrying = path.numbering.has_value();
    // After an outage its numbers go on ahead of its own; a sender that restarted steps back, or changes its SSRC.
    bool const wentOn = wasCarrying && path.numbering->ssrc == first.GetSsrc() &&
                        Sequence::IsBefore(path.numbering->newest, first.GetSequenceNumber());
    path.numbering = {first.GetSsrc(), confirmed.back()->GetSequenceNumber()};
    path.held.clear();
    if (!m_Stream) {
        m_Stream = first.GetSsrc();
        m_Next = m_Newest = ORIGIN + first.GetSequenceNumber();
        m_Started = false;
        // A path not yet heard from is as alive as one that fell silent as the stream began: it may lag.
        for (Path_t& each : m_Paths) {
            if (!each.heard) {
                each.heard = true;
                each.silence = 0;
                if (m_LatestArrival != 0)
                    each.silenceTime.Hear(m_LatestArrival);
            }
        }
    }
    // The merged stream itself: near it, or anywhere behind it on a path that lags, which had carried nothing or has
    // come back. A path whose own numbering stepped back further has seen its sender restart.
    int const offset = Sequence::Offset(static_cast<uint16_t>(m_Newest), first.GetSequenceNumber());
    bool const joins = !steppedBack && first.GetSsrc() == *m_Stream && offset <= SequenceClassifier::MAX_DROPOUT &&
                       (!wasCarrying || wentOn || offset >= -SequenceClassifier::MAX_MISORDER);
    if (joins) {
        path.merged = true;
        for (RtpPacketPtr& packet : confirmed)
            Place(index, std::move(packet));
        return;
    }
    if (path.merged) {
        path.leftAt = path.newestMerged;
        path.leftBack = steppedBack && path.leftAt.has_value();
    }
    path.merged = false;
    std::ranges::move(confirmed, std::back_inserter(path.held));
}

void PathMerger::Place(size_t index, RtpPacketPtr packet)
{
    Path_t& path = m_Paths[index];
    int64_t const number = Sequence::Extend(m_Newest, packet->GetSequenceNumber());
    bool const first = !path.newestMerged;
    path.newestMerged = std::max(path.newestMerged.value_or(number), number);
    if (number < m_Next) {
        // A copy, or its turn has passed; before the first has left, the stream begins earlier on a path that begins
        // in sync.
        if (m_Started || !first || m_Next - number > static_cast<int64_t>(m_Limits.syncThreshold))
            return;
        m_Next = number;
    }
    while (number >= m_Next + static_cast<int64_t>(ROOM)) {
        // What waits to be taken is kept, and what finds no room is lost; a gap gives way.
        if (At(m_Next).packet) {
            ++m_Overflows;
            return;
        }
        m_Started = true;
        SkipGap();
        if (m_Next > m_Newest)
            m_Next = std::max(m_Next, number - static_cast<int64_t>(ROOM) + 1);
    }
    Slot_t& slot = At(number);
    if (slot.packet)
        return;
    uint64_t const digest = Digest(*packet);
    uint16_t const sequenceNumber = packet->GetSequenceNumber();
    m_Records[static_cast<size_t>(number) % ROOM] = {number, digest, packet->GetTimestamp()};
    slot = {std::move(packet), index};
    ++m_InWindow[index];
    m_Newest = std::max(m_Newest, number);
    if (Path_t const& other = m_Paths[Other(index)];
        other.leftBack && number > *other.leftAt && IsHeld(other, sequenceNumber, digest))
        Rejoin(Other(index), nullptr);
}

/// Whether the path holds a packet of that number and payload.
bool PathMerger::IsHeld(Path_t const& path, uint16_t number, uint64_t digest)
{
    if (path.held.empty())
        return false;
    size_t const guess = static_cast<size_t>(Sequence::Distance(path.held.front()->GetSequenceNumber(), number));
    auto const matches = [&](RtpPacketPtr const& held) {
        return held->GetSequenceNumber() == number && Digest(*held) == digest;
    };
    if (guess < path.held.size() && path.held[guess]->GetSequenceNumber() == number)
        return matches(path.held[guess]);
    return std::ranges::any_of(path.held, matches);
}

void PathMerger::Rejoin(size_t index, RtpPacketPtr packet)
{
    m_Paths[index].leftAt.reset();
    m_Paths[index].leftBack = false;
    Join(index, std::move(packet));
}

/// Hands what the path held to the merged stream, where it fills what it may, and merges what follows.
void PathMerger::Join(size_t index, RtpPacketPtr packet)
{
    Path_t& path = m_Paths[index];
    path.merged = true;
    for (RtpPacketPtr& each : std::exchange(path.held, {}))
        Place(index, std::move(each));
    if (packet)
        Place(index, std::move(packet));
}

/// By the arrival times where the path's packets carry them, so that a receiving thread that stands still, a run
/// handed over at once, or a pause of both paths, does not count as silence; else by the other path's arrivals since
/// this one's last.
bool PathMerger::IsLive(Path_t const& path) const
{
    if (!path.heard)
        return false;
    if (path.silenceTime.IsHeard())
        return path.silenceTime.GetSilence() < SILENCE_TICKS;
    return path.silence < m_Limits.queueLimit;
}

/// Its packets come in order: once it has brought a later number of the merged stream, it will not bring the next.
/// Without arrival times, a gap waits until the window holds a queue's length beyond it.
bool PathMerger::MayStillBring(Path_t const& path) const
{
    bool const mayCarry = path.merged || !path.numbering;
    if (!mayCarry || (path.newestMerged && *path.newestMerged >= m_Next))
        return false;
    if (path.silenceTime.IsHeard())
        return IsLive(path);
    return path.heard &&
           (path.silence < m_Limits.queueLimit || m_Newest - m_Next < static_cast<int64_t>(m_Limits.queueLimit));
}

bool PathMerger::IsGapDue() const
{
    return std::ranges::none_of(m_Paths, [this](Path_t const& path) { return MayStillBring(path); });
}

bool PathMerger::IsPacketDue() const
{
    if (!m_Ready.empty())
        return true;
    if (!m_Stream || m_Next > m_Newest)
        return false;
    // The first waits until both paths have brought the stream, or it has run a window's length.
    bool const begun = m_Started || std::ranges::all_of(m_Paths, &Path_t::merged) ||
                       m_Newest - m_Next >= static_cast<int64_t>(m_Limits.syncThreshold);
    return begun && (At(m_Next).packet || IsGapDue());
}

RtpPacketPtr PathMerger::Take()
{
    Slot_t slot;
    if (!m_Ready.empty()) {
        slot = std::move(m_Ready.front());
        m_Ready.pop_front();
    } else {
        m_Started = true;
        SkipGap();
        if (m_Next > m_Newest)
            return nullptr;
        slot = std::exchange(At(m_Next), {});
        Path_t const& other = m_Paths[Other(slot.path)];
        m_Aligned = other.merged && other.newestMerged &&
                    std::abs(*other.newestMerged - m_Next) <= static_cast<int64_t>(m_Limits.syncThreshold);
        ++m_Next;
    }
    --m_InWindow[slot.path];
    m_Active = slot.path;
    return std::move(slot.packet);
}

void PathMerger::SkipGap()
{
    while (m_Next <= m_Newest && !At(m_Next).packet)
        ++m_Next;
}

/// Once no path that is alive carries the merged stream, and one that is alive has taken up another, the merge goes
/// over to that: what is left of the old stream is due at once.
void PathMerger::GoOverWhenNoneCarries()
{
    // A path not yet heard from may still bring the merged stream, late.
    auto const carries = [this](Path_t const& path) { return (path.merged || !path.numbering) && IsLive(path); };
    if (!m_Stream || std::ranges::any_of(m_Paths, carries))
        return;
    std::vector<size_t> taking;
    for (size_t index : {0, 1})
        if (Path_t const& path = m_Paths[index]; !path.merged && !path.held.empty() && IsLive(path) && !IsEnded(path))
            taking.push_back(index);
    if (taking.empty())
        return;
    // A path that has carried only the merged stream, far behind: it goes on with it.
    for (size_t const index : taking)
        if (Path_t const& path = m_Paths[index]; path.numbering->ssrc == *m_Stream && !path.leftAt)
            return Join(index, nullptr);
    for (; m_Next <= m_Newest; ++m_Next)
        if (Slot_t& slot = At(m_Next); slot.packet)
            m_Ready.push_back(std::exchange(slot, {}));
    Rebase(taking);
}

/// It holds the tail of the stream merged before, after a backlog came late.
bool PathMerger::IsEnded(Path_t const& path) const
{
    return m_Ended && path.numbering->ssrc == m_Ended->ssrc &&
           static_cast<size_t>(Sequence::Distance(path.numbering->newest, m_Ended->newest)) <= ROOM;
}

/// Unlike what came at that number of the merged stream, if anything did: a copy repeats its RTP timestamp and its
/// payload. A sender that restarted a little back may well repeat its timestamp (many senders stamp a run of packets
/// alike), and its payload where that is padding; it then sends what no one can tell from a copy.
bool PathMerger::IsNewAt(int64_t number, RtpPacket const& packet) const
{
    Record_t const& record = m_Records[static_cast<size_t>(number) % ROOM];
    return record.number == number && (record.timestamp != packet.GetTimestamp() || record.digest != Digest(packet));
}

bool PathMerger::IsCopyAt(int64_t number, RtpPacket const& packet) const
{
    return m_Records[static_cast<size_t>(number) % ROOM].number == number && !IsNewAt(number, packet);
}

/// The number in the merged stream of the first packet that the path holds, when that or one of the few after it
/// repeats the payload of a packet that came after the path left the merged stream: a numbering of its own for the
/// same content. None when the path holds a new stream.
std::optional<int64_t> PathMerger::FindRenumbered(size_t index) const
{
    Path_t const& path = m_Paths[index];
    if (!path.leftAt || path.held.empty())
        return std::nullopt;
    int64_t const from = std::max(*path.leftAt + 1, m_Newest - static_cast<int64_t>(ROOM) + 1);
    uint16_t const front = path.held.front()->GetSequenceNumber();
    for (size_t k = 0; k < std::min(path.held.size(), PROBATION); ++k) {
        RtpPacket const& held = *path.held[k];
        uint64_t const digest = Digest(held);
        for (int64_t number = from; number <= m_Newest; ++number)
            if (Record_t const& record = m_Records[static_cast<size_t>(number) % ROOM];
                record.number == number && record.digest == digest)
                return number - Sequence::Offset(front, held.GetSequenceNumber());
    }
    return std::nullopt;
}

/// Merges anew the stream that the first of the paths holds, and with it what the others hold of the same.
void PathMerger::Rebase(std::span<size_t const> taking)
{
    Numbering_t const numbering = *m_Paths[taking.front()].numbering;
    std::array<std::optional<int64_t>, 2> renumbered;
    for (size_t const index : taking)
        renumbered[index] = FindRenumbered(index);
    int64_t const newestBefore = m_Newest;
    std::ranges::fill(m_Records, Record_t{});
    m_Ended = {*m_Stream, static_cast<uint16_t>(m_Newest)};
    m_Stream = numbering.ssrc;
    m_Next = m_Newest = ORIGIN + m_Paths[taking.front()].held.front()->GetSequenceNumber();
    m_Started = false;
    for (Path_t& path : m_Paths) {
        path.merged = false;
        path.newestMerged.reset();
        path.leftAt.reset();
        path.leftBack = false;
    }
    for (size_t const index : taking) {
        Path_t& path = m_Paths[index];
        if (path.numbering->ssrc != numbering.ssrc ||
            !IsNear(numbering.newest, path.numbering->newest, ROOM, SequenceClassifier::MAX_DROPOUT))
            continue;
        path.merged = true;
        std::deque<RtpPacketPtr> held = std::exchange(path.held, {});
        uint16_t const front = held.front()->GetSequenceNumber();
        for (RtpPacketPtr& packet : held)
            if (!renumbered[index] ||
                *renumbered[index] + Sequence::Offset(front, packet->GetSequenceNumber()) > newestBefore)
                Place(index, std::move(packet));
    }
    m_Started = true;
    SkipGap();
}

std::deque<RtpPacketPtr> PathMerger::Drain()
{
    std::deque<RtpPacketPtr> remaining;
    auto const takeAll = [&] {
        for (; !m_Ready.empty(); m_Ready.pop_front())
            remaining.push_back(std::move(m_Ready.front().packet));
        for (; m_Stream && m_Next <= m_Newest; ++m_Next)
            if (Slot_t& slot = At(m_Next); slot.packet)
                remaining.push_back(std::exchange(slot, {}).packet);
    };
    takeAll();
    // A new stream that a path alone has reached after it carried the old, unless the other brought as much of the old
    // one since.
    std::vector<size_t> taking;
    for (size_t index : {0, 1})
        if (Path_t const& path = m_Paths[index]; !path.merged && !path.held.empty() && path.leftAt)
            taking.push_back(index);
    if (!taking.empty()) {
        Rebase(taking);
        takeAll();
    }
    uint64_t const overflows = m_Overflows;
    *this = PathMerger(m_Limits);
    m_Overflows = overflows;
    return remaining;
}

} // namespace Vyr
