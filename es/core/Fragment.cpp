#include <vyr/es/core/Fragment.h>

namespace Vyr {

Fragment::~Fragment() = default;

} // namespace Vyr
