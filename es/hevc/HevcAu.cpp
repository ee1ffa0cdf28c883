/*
 * Searches an access unit for a base-layer slice segment of type Cra or lower, passing over
 * unreadable NAL units.
 */
#include <vyr/es/hevc/HevcAu.h>

namespace Vyr {

bool HevcAu::IsIdrAu() const
{
    HevcNal nal;
    for (size_t i = 0; i < GetNalCount(); ++i) {
        if (GetNalByIndex(i, nal) && nal.GetLayerId() == 0 && ContainsSliceSegment(nal.GetUnitType()) &&
            nal.GetUnitType() <= HevcNal::UnitType_e::Cra)
            return true;
    }
    return false;
}

} // namespace Vyr
