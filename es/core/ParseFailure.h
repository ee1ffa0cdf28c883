#pragma once

#include <qen/Log.h>

namespace Vyr {

/// Logs why a syntax structure is refused, and gives the parser its result.
template <typename... Args>
bool Refuse(char const* format, Args... args)
{
    if constexpr (sizeof...(Args) == 0)
        Qen::MyPrintf("%s", format);
    else
        Qen::MyPrintf(format, args...);
    return false;
}

} // namespace Vyr
