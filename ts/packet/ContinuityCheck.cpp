#include <vyr/ts/packet/ContinuityCheck.h>

#include <algorithm>
#include <span>

namespace Vyr {
namespace {

std::span<uint8_t const> PayloadOf(TsPacket const& packet)
{
    return std::span<uint8_t const>(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());
}

/// Whether `packet` is a copy of `other`: on its counter, with its payload, but for a bit error or a short burst of
/// them, which change a byte in 16 at most. A packet that follows fifteen lost ones differs throughout.
bool IsCopyOf(TsPacket const& packet, TsPacket const& other)
{
    constexpr size_t BYTES_A_WRONG_ONE = 16;
    auto const ours = PayloadOf(packet), theirs = PayloadOf(other);
    if (packet.GetContinuityCounter() != other.GetContinuityCounter() || ours.size() != theirs.size())
        return false;
    size_t wrong = 0;
    for (size_t i = 0; i < ours.size() && wrong * BYTES_A_WRONG_ONE <= ours.size(); ++i)
        wrong += ours[i] != theirs[i] ? 1 : 0;
    return wrong * BYTES_A_WRONG_ONE <= ours.size();
}

TsPacket View(std::array<uint8_t, TsPacket::SIZE> const& bytes)
{
    return TsPacket(ByteSlice(const_cast<uint8_t*>(bytes.data()), bytes.size()));
}

} // namespace

[[gnu::cold, gnu::noinline]] ContinuityCheck::Step_e ContinuityCheck::JudgeBreak(TsPacket const& packet)
{
    if (m_NextCounter == NONE) {
        Accept(packet);
        return Step_e::Next;
    }
    if (m_NextCounter == HOLDING)
        return JudgeWhileHolding(packet);
    TsPacket const last = View(m_Last);
    if (IsCopyOf(packet, last))
        return Step_e::Copy;
    if (packet.GetDiscontinuityIndicator()) {
        Accept(packet);
        return Step_e::Restart;
    }
    // Another payload on the same counter follows fifteen lost packets, and a later one that seemed to follow the
    // packet before it would not: nothing does.
    m_ResumeCounter = packet.GetContinuityCounter() == last.GetContinuityCounter() ? NONE : m_NextCounter;
    m_Before = m_Last;
    Accept(packet);
    return Step_e::Gap;
}

ContinuityCheck::Step_e ContinuityCheck::JudgeWhileHolding(TsPacket const& packet)
{
    uint8_t const counter = packet.GetContinuityCounter();
    auto const isCopyOf = [&](TsPacket const& other) { return IsCopyOf(packet, other); };
    if (isCopyOf(View(m_Last)) || std::ranges::any_of(Held(), isCopyOf))
        return Step_e::Copy;
    size_t const newest = m_HeldCount - 1;
    if (Follows(counter, m_Held[newest])) {
        // Held ones that it is followed by, sent before it, make the run longer too.
        size_t run = newest + 2 - RunStart(newest);
        for (uint8_t next = counter; run <= MAX_HELD; ++run) {
            next = (next + 1) % COUNTER_MODULO;
            if (std::ranges::none_of(Held(), [&](TsPacket const& held) { return held.GetContinuityCounter() == next; }))
                break;
        }
        if (run > MAX_HELD)
            return Confirm(newest, packet);
        m_Before = m_Last; // the run goes on, and is held with it
        Accept(packet);
        return Step_e::Gap;
    }
    if (counter == m_ResumeCounter && !HasComeRound())
        return Resume(packet);
    // One on the last counter of a run follows fifteen lost after it, and the run is the stream's: it is not the odd
    // one that a packet alone before it on that counter would be.
    if (counter == m_Held[newest].GetContinuityCounter() && IsInRun(newest) && !packet.GetDiscontinuityIndicator())
        return ConfirmBefore(newest);
    for (size_t i = newest; i-- > 0;)
        if (Follows(counter, m_Held[i]))
            return Confirm(i, packet);
    if (packet.GetDiscontinuityIndicator()) {
        // The stream that those held may belong to ends here, as it does at the end of the input.
        m_Confirmed = Release(Until_e::End);
        Accept(packet);
        return Step_e::Restart;
    }
    m_Before = m_Last;
    Accept(packet);
    return Step_e::Gap;
}

ContinuityCheck::Step_e ContinuityCheck::ConfirmBefore(size_t last)
{
    uint32_t taken = 0;
    m_Confirmed = RunTo(last, taken);
    std::memcpy(m_Before.data(), m_Held[last].GetTsPacketPointer(), m_Before.size());
    KeepAhead(m_Held[last].GetContinuityCounter(), taken);
    m_ResumeCounter = NONE;
    return Step_e::Gap;
}

ContinuityCheck::Step_e ContinuityCheck::Resume(TsPacket const& packet)
{
    GoOn(packet, KeepAhead(packet.GetContinuityCounter(), 0));
    return Step_e::Resumes;
}

ContinuityCheck::Step_e ContinuityCheck::Confirm(size_t last, TsPacket const& packet)
{
    uint32_t taken = 0;
    m_Confirmed = RunTo(last, taken);
    GoOn(packet, KeepAhead(packet.GetContinuityCounter(), taken));
    return Step_e::Confirms;
}

size_t ContinuityCheck::KeepAhead(uint8_t counter, uint32_t taken)
{
    // A run that the packets after this one would reach may be theirs, sent before them: it is kept, with what it held.
    size_t kept = 0;
    bool isKept = false;
    for (size_t i = 0; i < m_HeldCount; ++i) {
        size_t const ahead = (m_Held[i].GetContinuityCounter() + COUNTER_MODULO - counter) % COUNTER_MODULO;
        isKept = (taken >> i & 1) != 0 ? false : IsInRun(i) ? isKept : ahead >= 1 && ahead <= EARLY_REACH;
        if (isKept) {
            m_IsEarly[kept] = true;
            m_Held[kept++] = m_Held[i];
        }
    }
    Forget(kept);
    return kept;
}

void ContinuityCheck::GoOn(TsPacket const& packet, size_t kept)
{
    Accept(packet);
    if (kept > 0) {
        m_ResumeCounter = m_NextCounter;
        m_NextCounter = HOLDING;
    }
}

size_t ContinuityCheck::RunStart(size_t last) const
{
    size_t first = last;
    while (first > 0 && IsInRun(first))
        --first;
    return first;
}

ContinuityCheck::Released_t ContinuityCheck::RunTo(size_t last, uint32_t& taken) const
{
    // An older one that the counter reaches on the way to the run came in turn, with packets lost around it.
    size_t const first = RunStart(last);
    auto const reach = [&](size_t i) {
        return (m_Held[i].GetContinuityCounter() + COUNTER_MODULO - m_ResumeCounter) % COUNTER_MODULO;
    };
    Released_t run;
    auto const take = [&](size_t i) {
        TsPacket const& held = m_Held[i];
        run.followsOn[run.count] = run.count == 0 ? held.GetContinuityCounter() == m_ResumeCounter
                                                  : Follows(held.GetContinuityCounter(), run.packets[run.count - 1]);
        run.packets[run.count++] = held;
        taken |= 1U << i;
    };
    for (size_t i = 0; i < first; ++i)
        if (m_ResumeCounter != NONE && reach(i) < reach(first))
            take(i);
    for (size_t i = first; i <= last; ++i)
        take(i);
    return run;
}

bool ContinuityCheck::HasComeRound() const
{
    // Strays come in one run, and so does a late one; a full hold of several runs, each further on than the one before,
    // is the stream after losses, and a packet on the counter it would have resumed on is one more, the counter come
    // round.
    if (m_HeldCount < MAX_HELD || m_ResumeCounter == NONE)
        return false;
    size_t runs = 1;
    uint8_t reach = 0;
    for (size_t i = 0; i < m_HeldCount; ++i) {
        uint8_t const next = (m_Held[i].GetContinuityCounter() + COUNTER_MODULO - m_ResumeCounter) % COUNTER_MODULO;
        if (m_IsEarly[i] || (i > 0 && next <= reach))
            return false;
        runs += i > 0 && !IsInRun(i);
        reach = next;
    }
    return runs > 1;
}

bool ContinuityCheck::IsInRun(size_t index) const
{
    return index > 0 && Follows(m_Held[index].GetContinuityCounter(), m_Held[index - 1]);
}

void ContinuityCheck::Hold(TsPacket const& packet)
{
    if (m_HeldCount == MAX_HELD)
        GiveUpOldestRun(packet);
    m_IsEarly[m_HeldCount] = false;
    m_Held[m_HeldCount++] = packet;
    m_Last = m_Before;
    m_NextCounter = HOLDING;
}

void ContinuityCheck::GiveUpOldestRun(TsPacket const& packet)
{
    size_t end = 1;
    while (end < m_HeldCount && IsInRun(end))
        ++end;
    // A run that the counter reaches before all that came after it came in turn, as after two losses close together:
    // the stream's own, which goes on after it.
    auto const reach = [&](uint8_t counter) { return (counter + COUNTER_MODULO - m_ResumeCounter) % COUNTER_MODULO; };
    uint8_t const runEnd = reach(m_Held[end - 1].GetContinuityCounter());
    // One on the resume counter that got here is the counter come round, and one on the run's last counter follows
    // fifteen lost after it.
    uint8_t const newReach = reach(packet.GetContinuityCounter());
    bool const isOnRunEnd = newReach == runEnd;
    bool isInTurn = m_ResumeCounter != NONE && !m_IsEarly[0] &&
                    (isOnRunEnd || runEnd < (newReach == 0 ? COUNTER_MODULO : newReach));
    for (size_t i = end; i < m_HeldCount; ++i)
        isInTurn &= runEnd < reach(m_Held[i].GetContinuityCounter());
    if (!isInTurn)
        end = 1; // the oldest one is given up
    else {
        for (size_t i = 0; i < end; ++i) {
            m_Confirmed.followsOn[m_Confirmed.count] = i > 0 || m_Held[i].GetContinuityCounter() == m_ResumeCounter;
            m_Confirmed.packets[m_Confirmed.count++] = m_Held[i];
        }
        m_ResumeCounter = isOnRunEnd ? NONE : uint8_t((m_Held[end - 1].GetContinuityCounter() + 1) % COUNTER_MODULO);
        std::memcpy(m_Before.data(), m_Held[end - 1].GetTsPacketPointer(), m_Before.size());
    }
    std::move(m_Held.begin() + ptrdiff_t(end), m_Held.end(), m_Held.begin());
    std::move(m_IsEarly.begin() + ptrdiff_t(end), m_IsEarly.end(), m_IsEarly.begin());
    Forget(m_HeldCount - end);
}

ContinuityCheck::Released_t ContinuityCheck::Release(Until_e until)
{
    if (m_NextCounter != HOLDING)
        return {};
    size_t const newest = m_HeldCount - 1;
    uint32_t taken = 0;
    Released_t released = RunTo(newest, taken);
    bool const isEarly = m_IsEarly[RunStart(newest)];
    // Sent before packets that have yet to come; or reached by the stream, where nothing after it has come to tell it
    // from a stray, as the stream's own packet on its counter would.
    if (until == Until_e::Later && isEarly && (!released.followsOn[0] || m_IsEarly[newest]))
        return {};
    if (!released.followsOn[0] && isEarly) {
        Forget(0);
        m_NextCounter = m_ResumeCounter;
        return {};
    }
    Accept(m_Held[newest]);
    Forget(0);
    return released;
}

void ContinuityCheck::Forget(size_t first)
{
    for (size_t i = first; i < m_HeldCount; ++i)
        m_Held[i] = TsPacket(ByteSlice());
    m_HeldCount = uint8_t(first);
}

std::array<TsPacket, ContinuityCheck::MAX_HELD> ContinuityCheck::NoPackets()
{
    auto const none = [](size_t) { return TsPacket(ByteSlice()); };
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<TsPacket, MAX_HELD>{none(I)...};
    }(std::make_index_sequence<MAX_HELD>());
}

} // namespace Vyr
