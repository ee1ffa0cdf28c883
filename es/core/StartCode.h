#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace Vyr {

inline constexpr size_t START_CODE_PREFIX_SIZE = 3;

/// Whether the 01 of a 00 00 01 lies in the block. Without a branch, so that the compiler vectorises it.
template <size_t SIZE>
bool EndsStartCodePrefix(unsigned char const* block)
{
    unsigned char least = 0xFF;
#pragma GCC unroll 4
    for (unsigned char const* byte = block; byte != block + SIZE; ++byte)
        least = std::min<unsigned char>(least, byte[-2] | byte[-1] | (byte[0] ^ 1));
    return least == 0;
}

/// The position of the first 00 00 01 whose 01 lies from `from` up to `size`; `size` when there is none.
inline size_t FindStartCodePrefix(unsigned char const* data, size_t from, size_t size)
{
    // Coded data has a 01 in every other transport packet, and a search that stops at each runs at half the speed.
    constexpr size_t BLOCK_SIZE = 64;
    size_t position = std::max<size_t>(from, 2);
    if (position + BLOCK_SIZE <= size) {
        size_t const lastBlock = size - BLOCK_SIZE; // overlaps the one before
        while (position < size && !EndsStartCodePrefix<BLOCK_SIZE>(data + std::min(position, lastBlock)))
            position += BLOCK_SIZE;
    }
    for (; position < size; ++position) {
        if (EndsStartCodePrefix<1>(data + position))
            return position - 2;
    }
    return size;
}

/// The width of a vector that every processor has.
inline constexpr size_t ZERO_PAIR_STEP = 16;

/// Copies a run longer than ZERO_PAIR_STEP bytes to `to` and says whether it holds two zeros in a row, which a start
/// code needs. It goes in steps of one vector, the last overlapping the one before, and pairs each byte with the next
/// as it goes.
inline bool CopyFindingZeroPairIn16(unsigned char const* from, size_t size, unsigned char* to)
{
    constexpr size_t STEP = ZERO_PAIR_STEP;
    std::array<unsigned char, STEP> least;
    least.fill(0xFF);
    std::array<unsigned char, STEP> bytes;
    std::array<unsigned char, STEP> next;
    auto const takeStep = [&](size_t at) {
        std::memcpy(bytes.data(), from + at, STEP);
        std::memcpy(next.data(), from + at + 1, STEP);
        std::memcpy(to + at, bytes.data(), STEP);
        for (size_t i = 0; i < STEP; ++i)
            least[i] = std::min<unsigned char>(least[i], bytes[i] | next[i]);
    };
    size_t const lastStep = size - STEP - 1;
    for (size_t at = 0; at < lastStep; at += STEP)
        takeStep(at);
    takeStep(lastStep);
    std::memcpy(to + lastStep + 1, next.data(), STEP); // which ends the run
    unsigned char lowest = 0xFF;
    for (unsigned char const value : least)
        lowest = std::min(lowest, value);
    return lowest == 0;
}

#ifdef __x86_64__
[[gnu::target("avx2")]] inline __m256i LoadVector(unsigned char const* bytes)
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(bytes));
}

[[gnu::target("avx2")]] inline void StoreVector(unsigned char* to, __m256i bytes)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

/// CopyFindingZeroPairIn16 in steps of 32 bytes, for a run longer than 32 on a processor with AVX2.
[[gnu::target("avx2")]] inline bool CopyFindingZeroPairIn32(unsigned char const* from, size_t size, unsigned char* to)
{
    constexpr size_t STEP = sizeof(__m256i);
    __m256i least = _mm256_set1_epi8(-1);
    size_t const lastStep = size - STEP - 1;
    for (size_t at = 0; at < lastStep; at += STEP) {
        __m256i const bytes = LoadVector(from + at);
        StoreVector(to + at, bytes);
        least = _mm256_min_epu8(least, _mm256_or_si256(bytes, LoadVector(from + at + 1)));
    }
    __m256i const bytes = LoadVector(from + lastStep);
    __m256i const next = LoadVector(from + lastStep + 1);
    StoreVector(to + lastStep, bytes);
    StoreVector(to + lastStep + 1, next); // which ends the run
    least = _mm256_min_epu8(least, _mm256_or_si256(bytes, next));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
}
#endif

/// Where the start code begins whose 00 00 01 lies at the position.
inline size_t IncludeZeroByte(unsigned char const* data, size_t prefixOffset)
{
    return prefixOffset > 0 && data[prefixOffset - 1] == 0 ? prefixOffset - 1 : prefixOffset;
}

} // namespace Vyr
