#pragma once

#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

inline TsPacket MakeNullPacket()
{
    TsPacket packet(ByteSlice::Filled(TsPacket::SIZE, TsPacket::STUFFING_BYTE));
    packet.InitHeader(TsPacket::NULL_PID, false);
    return packet;
}

/// The continuity_counter that follows `previous` in this packet: only a payload advances it (ISO/IEC
/// 13818-1, 2.4.3.3).
inline uint8_t NextContinuityCounter(uint8_t previous, TsPacket const& packet)
{
    using enum TsPacket::AdaptationFieldControl_e;
    auto const control = packet.GetAdaptationFieldControl();
    return (previous + (control == PayloadOnly || control == AdaptationAndPayload)) & 0x0F;
}

} // namespace Vyr
