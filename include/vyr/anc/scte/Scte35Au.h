#pragma once

#include <vyr/Export.h>
#include <vyr/es/core/AccessUnit.h>

namespace Vyr {

/// One whole SCTE 35 splice_info_section; SpliceInfoSection reads it.
class VYR_API Scte35Au : public AccessUnit {
public:
    Scte35Au(ByteSlice const& data, Pcr const& pts) : AccessUnit(data, pts, Pcr()) {}
};

} // namespace Vyr
