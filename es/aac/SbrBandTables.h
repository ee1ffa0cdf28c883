#pragma once

#include "es/aac/RateTables.h"

#include <vyr/es/aac/SbrHeader.h>

namespace Vyr::Aac {

/// Fills the header's band tables from its bs fields; false when those give no usable bands at this rate.
bool DeriveSbrBandTables(SbrHeader_t& header, RateTables_t const& tables);

} // namespace Vyr::Aac
