#include <vyr/ts/packet/ContinuityCheck.h>

#include <algorithm>
#include <span>

namespace Vyr {
namespace {

std::span<uint8_t const> PayloadOf(TsPacket const& packet)
{
    return std::span<uint8_t const>(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());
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
    if (packet.GetContinuityCounter() == last.GetContinuityCounter() &&
        std::ranges::equal(PayloadOf(packet), PayloadOf(last)))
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
    if (counter == m_ResumeCounter) {
        // One held that would follow this one may be the packet after it, sent before it.
        uint8_t const after = (counter + 1) % COUNTER_MODULO;
        uint8_t kept = 0;
        for (uint8_t i = 0; i < m_HeldCount; ++i)
            if (m_Held[i].GetContinuityCounter() == after)
                m_Held[kept++] = m_Held[i];
        Forget(kept);
        Accept(packet);
        if (kept > 0) {
            m_ResumeCounter = m_NextCounter;
            m_NextCounter = HOLDING;
        }
        return Step_e::Resumes;
    }
    auto const isCopyOf = [&](TsPacket const& other) {
        return counter == other.GetContinuityCounter() && std::ranges::equal(PayloadOf(packet), PayloadOf(other));
    };
    if (isCopyOf(View(m_Last)))
        return Step_e::Copy;
    // The newest first: of two on one counter, the older one is the odd one.
    for (uint8_t i = m_HeldCount; i-- > 0;) {
        TsPacket const& held = m_Held[i];
        if (isCopyOf(held))
            return Step_e::Copy;
        if (counter == (held.GetContinuityCounter() + 1) % COUNTER_MODULO) {
            Confirm(i);
            Accept(packet);
            return Step_e::Confirms;
        }
    }
    if (packet.GetDiscontinuityIndicator()) {
        Forget(0);
        Accept(packet);
        return Step_e::Restart;
    }
    m_Before = m_Last;
    Accept(packet);
    return Step_e::Gap;
}

void ContinuityCheck::Confirm(size_t confirmed)
{
    // An older one that the counter reaches on the way to the confirmed one came in turn, with packets lost around it.
    auto const reach = [&](TsPacket const& held) {
        return (held.GetContinuityCounter() + COUNTER_MODULO - m_ResumeCounter) % COUNTER_MODULO;
    };
    m_Confirmed = Released_t();
    size_t count = 0;
    for (size_t i = 0; i < confirmed; ++i)
        if (m_ResumeCounter != NONE && reach(m_Held[i]) < reach(m_Held[confirmed]))
            m_Confirmed.packets[count++] = m_Held[i];
    m_Confirmed.packets[count++] = m_Held[confirmed];
    m_Confirmed.count = count;
    m_Confirmed.isFirstInLine = m_Confirmed.packets[0].GetContinuityCounter() == m_ResumeCounter;
    Forget(0);
}

void ContinuityCheck::Hold(TsPacket const& packet)
{
    if (m_HeldCount == MAX_HELD) {
        std::move(m_Held.begin() + 1, m_Held.end(), m_Held.begin());
        --m_HeldCount;
    }
    m_Held[m_HeldCount++] = packet;
    m_Last = m_Before;
    m_NextCounter = HOLDING;
}

ContinuityCheck::Released_t ContinuityCheck::Release()
{
    Released_t released;
    if (m_NextCounter != HOLDING)
        return released;
    released.count = m_HeldCount;
    released.isFirstInLine = m_Held[0].GetContinuityCounter() == m_ResumeCounter;
    Accept(m_Held[m_HeldCount - 1]);
    std::swap(released.packets, m_Held);
    m_HeldCount = 0;
    return released;
}

void ContinuityCheck::Forget(size_t first)
{
    for (size_t i = first; i < m_HeldCount; ++i)
        m_Held[i] = TsPacket(ByteSlice());
    m_HeldCount = uint8_t(first);
}

} // namespace Vyr
