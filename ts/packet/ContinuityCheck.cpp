#include <vyr/ts/packet/ContinuityCheck.h>

#include <algorithm>
#include <span>

namespace Vyr {

[[gnu::cold, gnu::noinline]] ContinuityCheck::Step_e ContinuityCheck::JudgeBreak(TsPacket const& packet) const
{
    if (!m_Last)
        return Step_e::Next;
    std::span<uint8_t const> const payload(packet.GetTsPacketPointer() + TsPacket::SIZE - packet.GetPayloadSize(),
                                           packet.GetPayloadSize());
    if (packet.GetContinuityCounter() == *m_Last &&
        std::ranges::equal(payload, std::span(m_LastBody).last(m_LastPayloadSize)))
        return Step_e::Copy;
    return packet.GetDiscontinuityIndicator() ? Step_e::Next : Step_e::Gap;
}

} // namespace Vyr
