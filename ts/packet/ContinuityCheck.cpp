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
    if (m_NextCounter == NONE)
        return Step_e::Next;
    TsPacket const last(ByteSlice(m_Last.data(), m_Last.size()));
    if (packet.GetContinuityCounter() == last.GetContinuityCounter() &&
        std::ranges::equal(PayloadOf(packet), PayloadOf(last)))
        return Step_e::Copy;
    return packet.GetDiscontinuityIndicator() ? Step_e::Next : Step_e::Gap;
}

} // namespace Vyr
