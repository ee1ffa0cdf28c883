#include <vyr/tsproc/container/TsRealTimeStc.h>

#include <vyr/ts/packet/ArrivalTsPacket.h>

namespace Vyr {

void TsRealTimeStc::PutTsPacket(TsPacket const& packet)
{
    if (!packet.GetPcrFlag())
        return;
    Pcr const pcr(packet.GetPcrBase(), packet.GetPcrExtension());
    if (auto const* const stamped = packet.AsArrival())
        UpdateClock(pcr, stamped->GetArrivalPcr());
    else
        AddSample(pcr);
}

} // namespace Vyr
