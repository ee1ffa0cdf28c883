#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>

namespace Vyr {

/// The payload of one teletext PES packet (ETSI EN 301 775), from its data_identifier on.
class VYR_API EN301775Au : public AccessUnit {
public:
    EN301775Au(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}
};

} // namespace Vyr
