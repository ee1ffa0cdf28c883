#pragma once

#include <vyr/es/core/AccessUnit.h>
#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr {

/// The field of `width` bits that lies `position` bits into a unit; 0 when the unit ends before the field does.
template <typename T = unsigned>
T HeaderField(AccessUnit const& unit, size_t position, unsigned width)
{
    FieldReader reader(unit.GetData());
    reader.Skip(position);
    return reader.Bits<T>(width);
}

} // namespace Vyr
