#include <vyr/tsio/output/TsDatagramGatherer.h>

#include <qen/Log.h>
#include <vyr/net/packet/RtpPacket.h>

namespace Vyr {

TsDatagramGatherer::TsDatagramGatherer(char const* logName, Starter start, Finisher finish)
    : m_LogName(logName),
      m_Start(std::move(start)),
      m_Finish(std::move(finish)),
      m_Stitcher({this, &TsDatagramGatherer::StartDatagram})
{
    m_Stitcher.Subscribe({this, &TsDatagramGatherer::EndDatagram});
}

void TsDatagramGatherer::SetPacketCount(size_t count)
{
    if (count > MAX_PACKET_COUNT) {
        Qen::MyPrintf("Error: %zu packets not supported. Reducing to 7", count);
        count = MAX_PACKET_COUNT;
    }
    if (std::exchange(m_PacketCount, count) != count)
        m_Stitcher.Flush();
}

ByteSlice TsDatagramGatherer::StartDatagram()
{
    return m_PacketCount != 0 ? m_Start(m_PacketCount * TsPacket::SIZE) : ByteSlice();
}

void TsDatagramGatherer::EndDatagram(ByteSlice const& payload, size_t unfilled)
{
    if (unfilled != 0)
        Qen::MyPrintf("%s: Dropping %zu packets to change from %zu to %zu", m_LogName, payload.size() / TsPacket::SIZE,
                      (payload.size() + unfilled) / TsPacket::SIZE, m_PacketCount);
    else if (!payload.empty())
        m_Finish(payload);
}

void FillRtpHeader(unsigned char* header, uint16_t sequenceNumber, uint32_t timestamp, uint32_t ssrc)
{
    RtpPacket packet(ByteSlice(header, RtpPacket::FIXED_HEADER_SIZE));
    packet.SetDefaults();
    packet.SetPayloadType(RtpPacket::PAYLOAD_TYPE_MP2T);
    packet.SetSequenceNumber(sequenceNumber);
    packet.SetTimestamp(timestamp);
    packet.SetSsrc(ssrc);
}

} // namespace Vyr
