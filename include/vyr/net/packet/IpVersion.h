#pragma once

#include <cstdint>

namespace Vyr {

/// The values of `m_IpVersion` in the configuration records.
enum IpVersion_e : uint32_t { IP_VERSION_4, IP_VERSION_6 };

} // namespace Vyr
