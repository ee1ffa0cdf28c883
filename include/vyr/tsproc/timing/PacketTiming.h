#pragma once

#include <vyr/foundation/stats/Math.h>
#include <vyr/foundation/time/Pcr.h>
#include <vyr/ts/packet/TsPacket.h>

// The arithmetic between packet counts, rates and the system clock. Results are rounded down, products cannot
// overflow, and a rate or a duration of 0 gives 0.

namespace Vyr {

inline constexpr uint64_t TS_PACKET_BITS = TsPacket::SIZE * 8;

/// The 27 MHz ticks that so many packets take at a bitrate.
constexpr uint64_t PacketsToTicks(uint64_t packets, uint64_t bitrate)
{
    return bitrate == 0 ? 0 : Math::Scale(packets, TS_PACKET_BITS * Pcr::CLOCK_FREQUENCY, bitrate);
}

/// The bitrate at which so many packets take so many 27 MHz ticks.
constexpr uint64_t PacketsToBitrate(uint64_t packets, uint64_t ticks)
{
    return PacketsToTicks(packets, ticks); // ticks x bitrate is the constant
}

constexpr uint64_t MicrosecondsToPackets(uint64_t microseconds, uint64_t bitrate)
{
    return Math::Scale(microseconds, bitrate, TS_PACKET_BITS * 1'000'000);
}

constexpr uint64_t BytesToMicroseconds(uint64_t bytes, uint64_t bitrate)
{
    return bitrate == 0 ? 0 : Math::Scale(bytes, 8'000'000, bitrate);
}

/// Invalid unless the adaptation field announces a PCR and is long enough to hold it.
inline Pcr ReadPcr(TsPacket const& packet)
{
    constexpr size_t FIELD_SIZE_WITH_PCR = 8;
    if (!packet.GetPcrFlag() || packet.GetAdaptationFieldSize() < FIELD_SIZE_WITH_PCR)
        return {};
    return {packet.GetPcrBase(), packet.GetPcrExtension()};
}

/// For a packet that has a PCR already.
inline void WritePcr(TsPacket& packet, Pcr const& pcr)
{
    packet.SetPcrBase(pcr.GetBase());
    packet.SetPcrExtension(pcr.GetExt());
}

} // namespace Vyr
