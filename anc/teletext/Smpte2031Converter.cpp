/*
 * Builds one SMPTE 2031 ANC packet from each teletext data unit and stores them all in the
 * container under one time stamp.
 */
#include <vyr/anc/teletext/Smpte2031Converter.h>

#include <vyr/anc/core/AncCommon.h>

#include <algorithm>

namespace Vyr {

void Smpte2031Processor::BuildSmpte2031AncPackets(uint8_t dataIdentifier, std::vector<ByteSlice> const& dataUnits,
                                                  Pcr const& pts, AdpContainer& container) const
{
    std::vector<AncPacket_t> packets;
    for (auto const& dataUnit : dataUnits) {
        // The PES data identifier goes in front of the unit, whose own id and length bytes are
        // kept: a unit of 46 bytes gives 47 bytes of user data.
        ByteSlice const userData(1 + dataUnit.size());
        userData[0] = dataIdentifier;
        std::ranges::copy(dataUnit, userData.begin() + 1);
        BuildAncPacket(packets, pts, userData);
    }
    container.SetPts(pts);
    container.SetAncPackets(packets);
}

void Smpte2031Processor::BuildAncPacket(std::vector<AncPacket_t>& packets, Pcr const& pts,
                                        ByteSlice const& userData) const
{
    packets.push_back(AncCommon::BuildPacket(AncPacket_t::FEATURE_SMPTE2031, pts, userData));
}

bool Smpte2031Converter::ConvertTeletextToAncPackets(Pcr const& pts, uint8_t dataIdentifier,
                                                     std::vector<ByteSlice> const& dataUnits,
                                                     AdpContainer& container) const
{
    // Without units the container is left untouched, and false tells the caller so.
    if (dataUnits.empty())
        return false;
    Smpte2031Processor().BuildSmpte2031AncPackets(dataIdentifier, dataUnits, pts, container);
    return true;
}

} // namespace Vyr
