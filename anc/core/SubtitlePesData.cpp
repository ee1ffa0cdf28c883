/*
 * Treats two subtitle units as equal when type, PTS and data agree, and looks at nothing else.
 */
#include <vyr/anc/core/SubtitlePesData.h>

namespace Vyr {

bool SubtitlePesData_t::operator==(SubtitlePesData_t const& other) const
{
    return type == other.type && accessUnit.GetPts() == other.accessUnit.GetPts() &&
           accessUnit.GetData() == other.accessUnit.GetData();
}

} // namespace Vyr
