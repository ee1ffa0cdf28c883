#pragma once

#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// The transport_scrambling_control of a clear packet.
inline constexpr uint8_t NOT_SCRAMBLED = 0;

/// Makes `output` a copy of `packet` that is marked clear, and returns the payload that is yet to be decrypted. The
/// buffer is used again unless someone has kept the packet that it held.
inline ByteSlice PrepareOutput(TsPacket& output, TsPacket const& packet)
{
    if (!output.GetData().IsSoleOwner())
        output = TsPacket();
    output.CopyFrom(packet);
    output.SetScrambleControl(NOT_SCRAMBLED);
    return output.GetPayload();
}

/// What stands in for a packet that cannot be descrambled: a null packet without payload.
inline TsPacket MakeFailurePacket()
{
    TsPacket packet;
    packet.InitHeader(TsPacket::NULL_PID, false);
    packet.BuildAdaptationFieldAndPayload({});
    return packet;
}

} // namespace Vyr
