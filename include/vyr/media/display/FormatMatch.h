#pragma once

#include <vyr/foundation/format/DisplayFormat.h>

#include <vector>

namespace Vyr {

/// The supported format that suits the pictures best: of their own rate if possible, else of a related one. When none
/// suits, the first of `supported`; when that is empty, Unknown.
VYR_API DisplayFormat_e GetBestFormatMatch(std::vector<DisplayFormat_e> const& supported, PictureInfo_t const& info);

} // namespace Vyr
