#include <vyr/ts/packet/ContinuityCheck.h>

#include <algorithm>
#include <span>

namespace Vyr {
namespace {

std::span<uint8_t const> PayloadOf(TsPacket const& packet)
{
    return std::span<uint8_t const>(packet.GetTsPacketPointer(), TsPacket::SIZE).last(packet.GetPayloadSize());
}

} // namespace

[[gnu::cold, gnu::noinline]] ContinuityCheck::Step_e ContinuityCheck::JudgeBreak(TsPacket const& packet)
{
    if (m_NextCounter == NONE) {
        Accept(packet);
        return Step_e::Next;
    }
    if (m_NextCounter == HOLDING) {
        if (packet.GetContinuityCounter() == m_BeforeNextCounter) {
            Accept(packet);
            return Step_e::Resumes;
        }
        std::swap(m_Last, m_Before);
        m_NextCounter = (TsPacket(ByteSlice(m_Last.data(), m_Last.size())).GetContinuityCounter() + 1) % COUNTER_MODULO;
        return Step_e::Releases;
    }
    TsPacket const last(ByteSlice(m_Last.data(), m_Last.size()));
    if (packet.GetContinuityCounter() == last.GetContinuityCounter() &&
        std::ranges::equal(PayloadOf(packet), PayloadOf(last)))
        return Step_e::Copy;
    if (packet.GetDiscontinuityIndicator()) {
        Accept(packet);
        return Step_e::Restart;
    }
    m_Before = m_Last;
    // Another payload on the same counter follows fifteen lost packets, and the next one would seem to follow the
    // packet before it: nothing does.
    m_BeforeNextCounter = packet.GetContinuityCounter() == last.GetContinuityCounter() ? NONE : m_NextCounter;
    Accept(packet);
    return Step_e::Gap;
}

void ContinuityCheck::Hold()
{
    std::swap(m_Last, m_Before);
    m_NextCounter = HOLDING;
}

} // namespace Vyr
