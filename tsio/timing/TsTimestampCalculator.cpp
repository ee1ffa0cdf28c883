#include <vyr/tsio/timing/TsTimestampCalculator.h>

#include <qen/Log.h>
#include <qen/Time.h>
#include <vyr/ts/packet/ArrivalTsPacket.h>
#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {
namespace {

constexpr uint64_t LONGEST_PCR_GAP_US = 100'000;
/// Stands in for a gap that is longer, or negative.
constexpr uint64_t USUAL_PCR_GAP_US = 40'000;

} // namespace

void TsTimestampCalculator::AddPacket(TsPacket const& packet)
{
    if (unsigned int const bitrate = GetBitrate(); bitrate != m_BitrateInUse) {
        m_BitrateInUse = bitrate;
        m_SegmentStart = m_LastTime;
        m_SegmentBytes = m_LastTime != 0 ? TsPacket::SIZE : 0;
    }
    if (m_BitrateInUse == 0)
        return m_BitrateLog.Print("TsTimestampCalculator:: bitrate not set");

    m_LastTime = m_SegmentStart + BytesToMicroseconds(m_SegmentBytes, m_BitrateInUse);
    m_SegmentBytes += TsPacket::SIZE;
    Publish(packet, m_LastTime);
}

void TsTimestampCalculator::Reset()
{
    m_BitrateInUse = 0;
    m_SegmentStart = m_LastTime = 0;
}

void HlsTsTimestampCalculator::AddPacket(TsPacket const& packet)
{
    if (Pcr const pcr = ReadPcr(packet); pcr.IsValid()) {
        uint64_t const time = pcr.GetValue() / (Pcr::CLOCK_FREQUENCY / 1'000'000);
        uint64_t const gap = time - m_PcrTime;
        m_ExtrapolationLimit = gap <= LONGEST_PCR_GAP_US ? gap : USUAL_PCR_GAP_US;
        m_LastTime = m_PcrTime = time;
        m_BitrateInUse = GetBitrate();
        m_BytesSincePcr = 0;
    } else if (m_BitrateInUse != 0) {
        uint64_t const elapsed = BytesToMicroseconds(m_BytesSincePcr, m_BitrateInUse);
        m_LastTime = elapsed < m_ExtrapolationLimit ? m_PcrTime + elapsed : m_LastTime + 1;
    } else {
        return m_BitrateLog.Print("HlsTsTimestampCalculator:: bitrate not set");
    }
    m_BytesSincePcr += TsPacket::SIZE;
    Publish(packet, m_LastTime);
}

void TsRtTimestamper::PutPacket(TsPacket const& packet)
{
    ArrivalTsPacket const* const arrived = packet.AsArrival();
    Publish(packet, arrived ? arrived->GetArrivalTimestamp() : Qen::Time::GetTicks1M());
}

} // namespace Vyr
