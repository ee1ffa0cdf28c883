#include <vyr/sdp/sap/SdpSapDecapsulator.h>

namespace Vyr {

void SdpSapDecapsulator::SetSap(Sap const& sap)
{
    auto const description = sap.GetConfig().description;
    if (sap.IsDeletion() || description.empty())
        return;
    Sdp sdp;
    sdp.SetMessage(description);
    Publish(sdp);
}

} // namespace Vyr
