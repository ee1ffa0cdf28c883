#pragma once

#include "support/Bytes.h"

#include <qen/Slice.h>

namespace Vyr::Test {

/// A copy in a buffer of exactly that size, so that ASan sees a read beyond its end.
inline Qen::CSlice<unsigned char> ToSlice(ByteView bytes)
{
    return Qen::CSlice<unsigned char>::CopyOf(bytes);
}

inline Qen::CSlice<unsigned char> HexSlice(std::string_view hex)
{
    return ToSlice(FromHex(hex));
}

inline Bytes ToBytes(ByteView bytes)
{
    return {bytes.data(), bytes.data() + bytes.size()};
}

} // namespace Vyr::Test
