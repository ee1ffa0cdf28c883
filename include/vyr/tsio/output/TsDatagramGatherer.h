#pragma once

#include <qen/SliceStitcher.h>
#include <vyr/foundation/stats/Math.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// Copies transport packets into the payloads of its owner's datagrams, a fixed number to each. Not thread-safe.
class VYR_API TsDatagramGatherer : Qen::CUncopyable {
public:
    static constexpr size_t MAX_PACKET_COUNT = 7;
    static constexpr size_t MAX_PAYLOAD_SIZE = MAX_PACKET_COUNT * TsPacket::SIZE;

    /// Starts a datagram and gives its payload, of the size asked for. An empty slice drops the packet.
    using Starter = Qen::CFunctor<ByteSlice(size_t)>;
    /// Is given that payload when it is full.
    using Finisher = Qen::CFunctor<void(ByteSlice const&)>;

    /// `logName` is not copied: give a literal.
    TsDatagramGatherer(char const* logName, Starter start, Finisher finish);

    /// Held to MAX_PACKET_COUNT; with 0, as at first, all packets are dropped. A change drops an unfinished datagram.
    void SetPacketCount(size_t count);
    size_t GetPacketCount() const { return m_PacketCount; }

    /// Takes the first 188 bytes of a longer record.
    void Add(TsPacket const& packet) { m_Stitcher.Append({packet.GetTsPacketPointer(), TsPacket::SIZE}); }
    /// Forgets an unfinished datagram.
    void Discard() { m_Stitcher.Discard(); }

private:
    ByteSlice StartDatagram();
    void EndDatagram(ByteSlice const& payload, size_t unfilled);

    char const* m_LogName;
    Starter m_Start;
    Finisher m_Finish;
    size_t m_PacketCount = 0;
    Qen::CSliceStitcher<unsigned char> m_Stitcher;
};

/// Writes the 12 bytes of an RTP header with payload type 33 (RFC 2250).
VYR_API void FillRtpHeader(unsigned char* header, uint16_t sequenceNumber, uint32_t timestamp, uint32_t ssrc);

/// The 90 kHz RTP timestamp of a time.
constexpr uint32_t MicrosecondsToRtpTimestamp(uint64_t microseconds)
{
    return static_cast<uint32_t>(Math::Scale(microseconds, 90'000, 1'000'000));
}

} // namespace Vyr
