#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/time/RealTimeStc.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

/// A stream clock that follows the PCRs in the packets it is given.
class VYR_API TsRealTimeStc : public RealTimeStc {
public:
    using RealTimeStc::RealTimeStc;

    /// The PCR counts as having arrived now, unless the packet is an ArrivalTsPacket.
    void PutTsPacket(TsPacket const& packet);
};

} // namespace Vyr
