#pragma once

#include <qen/Slice.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace Vyr {

/// Bytes that may be kept: the slice shares their buffer.
using ByteSlice = Qen::CSlice<unsigned char>;
/// Bytes that are only looked at, for the length of a call.
using ByteView = std::span<unsigned char const>;

inline std::string_view AsText(ByteView bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}

inline ByteView AsBytes(std::string_view text)
{
    return {reinterpret_cast<unsigned char const*>(text.data()), text.size()};
}

static_assert(std::endian::native == std::endian::little);

/// The big-endian number in SIZE bytes at any alignment. The caller has checked that they are there.
template <size_t SIZE>
    requires(SIZE >= 1 && SIZE <= 8)
inline uint64_t LoadBe(unsigned char const* bytes)
{
    if constexpr (std::has_single_bit(SIZE)) {
        uint64_t value = 0;
        std::memcpy(&value, bytes, SIZE);
        return __builtin_bswap64(value) >> (64 - 8 * SIZE);
    } else {
        constexpr size_t HEAD = std::bit_floor(SIZE);
        return LoadBe<HEAD>(bytes) << 8 * (SIZE - HEAD) | LoadBe<SIZE - HEAD>(bytes + HEAD);
    }
}

/// Writes the low SIZE bytes of the value, most significant first.
template <size_t SIZE>
    requires(SIZE >= 1 && SIZE <= 8)
inline void StoreBe(unsigned char* bytes, uint64_t value)
{
    value = __builtin_bswap64(value << (64 - 8 * SIZE));
    std::memcpy(bytes, &value, SIZE);
}

// clang-format off
inline uint16_t LoadBe16(unsigned char const* bytes) { return static_cast<uint16_t>(LoadBe<2>(bytes)); }
inline uint32_t LoadBe24(unsigned char const* bytes) { return static_cast<uint32_t>(LoadBe<3>(bytes)); }
inline uint32_t LoadBe32(unsigned char const* bytes) { return static_cast<uint32_t>(LoadBe<4>(bytes)); }
inline uint64_t LoadBe48(unsigned char const* bytes) { return LoadBe<6>(bytes); }
inline uint64_t LoadBe64(unsigned char const* bytes) { return LoadBe<8>(bytes); }

inline void StoreBe16(unsigned char* bytes, uint64_t value) { StoreBe<2>(bytes, value); }
inline void StoreBe24(unsigned char* bytes, uint64_t value) { StoreBe<3>(bytes, value); }
inline void StoreBe32(unsigned char* bytes, uint64_t value) { StoreBe<4>(bytes, value); }
inline void StoreBe48(unsigned char* bytes, uint64_t value) { StoreBe<6>(bytes, value); }
inline void StoreBe64(unsigned char* bytes, uint64_t value) { StoreBe<8>(bytes, value); }
// clang-format on

/// Replaces the bits of `byte` that `mask` selects with the low bits of `value`.
constexpr void StoreBits(unsigned char& byte, unsigned char mask, unsigned value)
{
    byte = static_cast<unsigned char>((byte & ~mask) | (value << std::countr_zero(mask) & mask));
}

} // namespace Vyr
