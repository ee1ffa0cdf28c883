/*
 * Compares packets by time, position, identifiers and payload; feature and checksum take no part,
 * so packets differing only there are equal.
 */
#include <vyr/anc/core/AncPacket.h>

namespace Vyr {

bool AncPacket_t::operator==(AncPacket_t const& other) const
{
    return pts == other.pts && cNotY == other.cNotY && line == other.line &&
           horizontalOffset == other.horizontalOffset && did == other.did && sdid == other.sdid &&
           dataCount == other.dataCount && userDataWords == other.userDataWords;
}

} // namespace Vyr
