#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AncPacket.h>
#include <vyr/es/core/AccessUnit.h>

#include <vector>

namespace Vyr {

/// The ANC_data_packets of SMPTE ST 2038, back to back.
class VYR_API Smpte2038Au : public AccessUnit {
public:
    Smpte2038Au(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}

    /// The packets, with the unit's PTS and user data of their own. It stops at a packet that is cut short, and with a
    /// log line at anything that is no packet, stuffing included.
    std::vector<AncPacket_t> Parse() const;
};

} // namespace Vyr
