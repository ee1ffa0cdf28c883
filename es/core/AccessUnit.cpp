#include <vyr/es/core/AccessUnit.h>

namespace Vyr {

AccessUnit::~AccessUnit() = default;

} // namespace Vyr
