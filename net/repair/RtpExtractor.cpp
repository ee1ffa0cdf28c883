/*
 * Publishes the payload of packets that carry an arrival time, stamped with the current ticks when
 * FEC is enabled and with the packet's raw arrival otherwise; anything else, null included, is
 * only logged.
 */
#include <vyr/net/repair/RtpExtractor.h>

#include <qen/Log.h>
#include <qen/Time.h>

namespace Vyr {

void RtpExtractor::PutRtpPacket(RtpPacketPtr packet)
{
    if (auto const* const arrived = packet ? packet->AsArrival() : nullptr)
        Publish(arrived->GetPayload(), m_FecEnabled ? Qen::Time::GetTicks27M() : arrived->GetArrivalRaw());
    else
        Qen::MyPrintf("Rtp packet not of type ArrivalRtpPacket");
}

} // namespace Vyr
