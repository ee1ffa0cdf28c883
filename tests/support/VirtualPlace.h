#pragma once

#include <cstddef>
#include <cstring>

namespace Vyr::Test {

/// The place of a virtual operation in its class's table, as the Itanium C++ ABI encodes a pointer to it: the table's
/// offset plus one. The two destructors take places 0 and 1.
template <typename Operation>
size_t PlaceOf(Operation operation)
{
    static_assert(sizeof(operation) == 2 * sizeof(ptrdiff_t));
    ptrdiff_t offset = 0;
    std::memcpy(&offset, &operation, sizeof(offset));
    return static_cast<size_t>(offset - 1) / sizeof(void*);
}

} // namespace Vyr::Test
