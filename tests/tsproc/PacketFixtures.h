#pragma once

#include "support/Slices.h"

#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr::Test {

/// 1000 packets in 100 ms, each of 2700 ticks.
inline constexpr uint64_t ROUND_BITRATE = 15'040'000;
inline constexpr uint64_t ROUND_PACKET_TICKS = 2700;

inline ByteView BytesOf(TsPacket const& packet)
{
    return {packet.GetTsPacketPointer(), packet.GetSize()};
}

/// A packet that starts with the bytes given in hex, and is padded with 0xFF.
inline TsPacket PacketFromHex(std::string_view hex)
{
    Bytes bytes = FromHex(hex);
    bytes.resize(TsPacket::SIZE, 0xFF);
    return TsPacket(ToSlice(bytes));
}

/// A payload packet that can be told from all others by its number.
inline TsPacket NumberedPacket(uint32_t number, unsigned pid = 0x100)
{
    TsPacket packet = PacketFromHex("");
    packet.InitHeader(pid, false, number & 0x0F);
    StoreBe32(packet.GetTsPacketPointer() + 8, number);
    return packet;
}

inline uint32_t NumberOf(TsPacket const& packet)
{
    return LoadBe32(packet.GetTsPacketPointer() + 8);
}

inline TsPacket PcrPacket(uint64_t ticks, unsigned pid = 0x100)
{
    TsPacket packet = PacketFromHex("47 00 00 20 b7 10");
    packet.SetPid(pid);
    WritePcr(packet, Pcr(ticks));
    return packet;
}

} // namespace Vyr::Test
