#pragma once

#include <qen/Log.h>

#include <cstddef>

namespace Vyr {

/// Logs that a descriptor's Parse ran out of bytes at `line`, and returns that Parse's result.
inline bool RefuseTooSmall(int line, size_t size)
{
    Qen::MyPrintf("%s()-%d: Descriptor size(%u) is too small.", "Parse", line, unsigned(size));
    return false;
}

} // namespace Vyr
