/*
 * Publishes the session description carried by a SAP packet as an Sdp.
 */
#include <vyr/sdp/sap/SdpSapDecapsulator.h>

namespace Vyr {

void SdpSapDecapsulator::SetSap(Sap const& sap)
{
    Sdp sdp;
    sdp.SetMessage(sap.GetConfig().description);
    Publish(sdp);
}

} // namespace Vyr
