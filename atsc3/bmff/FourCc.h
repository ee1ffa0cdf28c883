#pragma once

#include <cstdint>

namespace Vyr {

/// A box type or brand as a big-endian number.
constexpr uint32_t FourCc(char const (&code)[5])
{
    return static_cast<uint32_t>(code[0] << 24 | code[1] << 16 | code[2] << 8 | code[3]);
}

} // namespace Vyr
