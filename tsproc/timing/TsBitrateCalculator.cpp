/*
 * Measures the bitrate of a transport stream from the packets counted between two PCRs on one PID.
 * PutTsPacket keeps the first and the latest point, and CalculateBitrate relates the packets
 * between them to the elapsed ticks. The first PCR after a Reset chooses the PID.
 */
#include <vyr/tsproc/timing/TsBitrateCalculator.h>

#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

/// PCRs come at least every 100 ms, so one within twice that of zero is taken to follow a wrap.
constexpr uint64_t LATEST_PCR_AFTER_WRAP = Pcr::CLOCK_FREQUENCY / 5;

} // namespace

void TsBitrateCalculator::Reset()
{
    m_PacketCount = 0;
    m_First.reset();
    m_Latest.reset();
}

bool TsBitrateCalculator::PutTsPacket(TsPacket const& packet)
{
    ++m_PacketCount;
    Pcr const pcr = ReadPcr(packet);
    if (!pcr.IsValid())
        return false;

    Point_t const point{pcr.GetValue(), m_PacketCount};
    if (!m_First) {
        m_PcrPid = packet.GetPid();
        m_First = point;
        return false;
    }
    if (packet.GetPid() != m_PcrPid)
        return false;
    m_Latest = point;
    return true;
}

uint64_t TsBitrateCalculator::CalculateBitrate()
{
    if (!m_First || !m_Latest || m_Latest->pcr == m_First->pcr)
        return 0;
    if (m_Latest->pcr > m_First->pcr) {
        m_LastBitrate = PacketsToBitrate(m_Latest->packetCount - m_First->packetCount, m_Latest->pcr - m_First->pcr);
        return m_LastBitrate;
    }

    bool const wrapped = m_Latest->pcr <= LATEST_PCR_AFTER_WRAP;
    if (!wrapped)
        m_PcrBackwardLog.Print("TsBitrateCalculator: PCR backward is detected. Reset!");
    // Points from both sides of a backward step cannot be compared, so measuring starts anew;
    // m_LastBitrate survives to bridge a wrap.
    Reset();
    return wrapped ? m_LastBitrate : 0;
}

} // namespace Vyr
