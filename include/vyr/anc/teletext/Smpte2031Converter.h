#pragma once

#include <vyr/Export.h>
#include <vyr/anc/core/AdpContainer.h>

#include <cstdint>
#include <vector>

namespace Vyr {

/// Builds the ancillary packets of SMPTE ST 2031: the data_identifier and one whole data unit in each.
class VYR_API Smpte2031Processor {
public:
    void BuildSmpte2031AncPackets(uint8_t dataIdentifier, std::vector<ByteSlice> const& dataUnits, Pcr const& pts,
                                  AdpContainer& container) const;
    /// Appends the packet with this user data.
    void BuildAncPacket(std::vector<AncPacket_t>& packets, Pcr const& pts, ByteSlice const& userData) const;
};

/// Converts the data units of one teletext PES packet to SMPTE ST 2031.
class VYR_API Smpte2031Converter {
public:
    /// False, with the container as it was, when there are no data units.
    bool ConvertTeletextToAncPackets(Pcr const& pts, uint8_t dataIdentifier, std::vector<ByteSlice> const& dataUnits,
                                     AdpContainer& container) const;
};

} // namespace Vyr
