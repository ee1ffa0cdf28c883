/*
 * Feeds a clock from the PCRs in packets, paired with the arrival PCR where a packet has one;
 * others are skipped.
 */
#include <vyr/tsproc/container/TsRealTimeStc.h>

#include <vyr/ts/packet/ArrivalTsPacket.h>
#include <vyr/tsproc/timing/PacketTiming.h>

namespace Vyr {

void TsRealTimeStc::PutTsPacket(TsPacket const& packet)
{
    Pcr const pcr = ReadPcr(packet);
    if (!pcr.IsValid())
        return;
    if (auto const* const stamped = packet.AsArrival())
        UpdateClock(pcr, stamped->GetArrivalPcr());
    else
        AddSample(pcr);
}

} // namespace Vyr
