/*
 * Packs lines of planar Y, Cb and Cr samples, with chroma at half the width, into packed layouts.
 * PlanarLines yields the plane pointers of a row, GetLineKernel picks the function for format,
 * sample size and interleaving, and GetPackedLineSize gives the bytes a line takes. In the 10-bit
 * kernels vector code may write the leading part and return its count, from which a scalar loop
 * goes on in the same layout.
 */
#include "media/picture/LinePacking.h"

#include <algorithm>
#include <array>
#include <cstring>

#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace Vyr {
namespace {

using Format_e = PicturePacker::Format_e;

constexpr size_t GROUP_BYTES = 5; // two pixels of CBYCRY_10BIT_PACKED
constexpr size_t V210_BLOCK_PIXELS = 6;
constexpr size_t V210_BLOCK_BYTES = 16;
constexpr size_t V210_LINE_PIXELS = 48;

// Gives each sample as a 10-bit value: 8-bit 235 becomes 940, while a 16-bit sample loses whatever
// lies above bit 9. memcpy is used since the address may be unaligned.
template <typename Sample>
uint32_t Load10(unsigned char const* plane, size_t index)
{
    Sample sample;
    std::memcpy(&sample, plane + index * sizeof sample, sizeof sample);
    return sizeof sample == 1 ? sample << 2 : sample & 0x3FF;
}

template <typename Sample>
unsigned char Load8(unsigned char const* plane, size_t index)
{
    return sizeof(Sample) == 1 ? plane[index] : static_cast<unsigned char>(Load10<Sample>(plane, index) >> 2);
}

#ifdef __x86_64__

constexpr char NONE = -1; // makes a shuffle write zero

template <typename Sample, size_t COUNT>
__m128i LoadSamples(unsigned char const* plane, size_t index)
{
    constexpr size_t SIZE = COUNT * sizeof(Sample);
    unsigned char const* const source = plane + index * sizeof(Sample);
    __m128i samples;
    if constexpr (SIZE == sizeof samples) {
        std::memcpy(&samples, source, SIZE);
    } else {
        // Only SIZE bytes are read, so a load does not run past the samples asked for; the rest of
        // the register is zero.
        long long low = 0;
        std::memcpy(&low, source, SIZE);
        samples = _mm_cvtsi64_si128(low);
    }
    return samples;
}

/// The first samples of both, in turn.
template <typename Sample>
__m128i Zip(__m128i a, __m128i b)
{
    return sizeof(Sample) == 1 ? _mm_unpacklo_epi8(a, b) : _mm_unpacklo_epi16(a, b);
}

/// Eight samples as 10-bit values in 16-bit lanes, each multiplied to move it to its bit within a byte.
template <typename Sample>
__m128i ToShifted10Bit(__m128i samples, __m128i factors)
{
    // The largest product still fits a 16-bit lane: 1023 * 64 is 65472. For 8-bit samples the
    // factors are shifted by 2 more, which scales the samples to 10 bits.
    if constexpr (sizeof(Sample) == 1)
        return _mm_mullo_epi16(_mm_unpacklo_epi8(samples, _mm_setzero_si128()), _mm_slli_epi16(factors, 2));
    else
        return _mm_mullo_epi16(_mm_and_si128(samples, _mm_set1_epi16(0x3FF)), factors);
}

/// Cb Y Cr Y of two neighbouring pixel pairs.
template <typename Sample>
__m128i LoadTwoGroups(PlanarLine_t const& line, size_t pair)
{
    // A group is 40 bits: Cb from bit 0, Y from 10, Cr from 20, Y from 30. Within their bytes
    // those are bits 0, 2, 4 and 6, hence the factors 1, 4, 16 and 64.
    __m128i const chroma = Zip<Sample>(LoadSamples<Sample, 2>(line.cb, pair), LoadSamples<Sample, 2>(line.cr, pair));
    return ToShifted10Bit<Sample>(Zip<Sample>(chroma, LoadSamples<Sample, 4>(line.y, 2 * pair)),
                                  _mm_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64));
}

[[gnu::target("ssse3")]] void StoreTwoGroups(unsigned char* target, __m128i values)
{
    // Neighbouring samples share a byte: byte 1 holds the top of Cb and the bottom of Y. So chroma
    // and luma are shuffled apart and joined with OR, which works because their bits do not
    // overlap.
    __m128i const chroma = _mm_setr_epi8(0, 1, 4, 5, NONE, 8, 9, 12, 13, NONE, 0, 0, 0, 0, 0, 0);
    __m128i const luma = _mm_setr_epi8(NONE, 2, 3, 6, 7, NONE, 10, 11, 14, 15, 0, 0, 0, 0, 0, 0);
    __m128i const groups = _mm_or_si128(_mm_shuffle_epi8(values, chroma), _mm_shuffle_epi8(values, luma));
    // Exactly ten bytes go out, as 8 and 2. The six above them repeat byte 0 and would spoil what
    // follows the groups.
    _mm_storeu_si64(target, groups);
    _mm_storeu_si16(target + 8, _mm_srli_si128(groups, 8));
}

/// Returns how many of the `groupCount` groups it wrote.
template <typename Sample, bool INTERLEAVE>
[[gnu::target("ssse3")]] size_t PackLeadingGroups(PlanarLine_t line, unsigned char* target, size_t groupCount)
{
    constexpr size_t STEP = INTERLEAVE ? 4 : 2;
    size_t group = 0;
    for (; group + STEP <= groupCount; group += STEP) {
        if constexpr (INTERLEAVE) {
            __m128i const left = LoadTwoGroups<Sample>(line, group / 2);
            __m128i const right = LoadTwoGroups<Sample>(line, (group + INTERLEAVE_DISTANCE) / 2);
            // Unpacking orders the groups as left 0, right 0, left 1, right 1, since neighbouring
            // groups come from the two places in turn.
            StoreTwoGroups(target + group * GROUP_BYTES, _mm_unpacklo_epi64(left, right));
            StoreTwoGroups(target + (group + 2) * GROUP_BYTES, _mm_unpackhi_epi64(left, right));
        } else {
            StoreTwoGroups(target + group * GROUP_BYTES, LoadTwoGroups<Sample>(line, group));
        }
    }
    return group;
}

// How the samples of one v210 block move into its four words: each is multiplied to reach its bit within a byte, then
// the bytes are shuffled into place.
#define V210_LUMA_BITS 4, 1, 16, 4, 1, 16, 0, 0
// Y0 begins at bit 10 of the first word, which is bit 2 of byte 1: its factor is 4, and its two
// bytes go to places 1 and 2.
#define V210_LUMA_BYTES NONE, 0, 1, NONE, 2, 3, 4, 5, NONE, 6, 7, NONE, 8, 9, 10, 11
#define V210_CHROMA_BITS 1, 16, 4, 1, 16, 4, 0, 0
#define V210_CHROMA_BYTES 0, 1, 2, 3, NONE, 4, 5, NONE, 6, 7, 8, 9, NONE, 10, 11, NONE

/// The samples of one block: its first eight luma samples, and the first four of each chroma, zipped.
struct V210Samples_t {
    __m128i luma;
    __m128i chroma;
};

template <typename Sample>
V210Samples_t LoadV210Block(PlanarLine_t const& line, size_t block)
{
    // Steps on by six pixels but loads eight. The two extra samples in each register belong to the
    // next block, and their factors of 0 wipe them out.
    return {LoadSamples<Sample, 8>(line.y, 6 * block),
            Zip<Sample>(LoadSamples<Sample, 4>(line.cb, 3 * block), LoadSamples<Sample, 4>(line.cr, 3 * block))};
}

/// ToShifted10Bit of two blocks' samples, one in each half.
template <typename Sample>
[[gnu::target("avx2")]] __m256i ToShifted10Bit(__m128i low, __m128i high, __m256i factors)
{
    // Unpacking and shuffling work within each 128-bit half, so the two blocks do not mix.
    __m256i const samples = _mm256_setr_m128i(low, high);
    if constexpr (sizeof(Sample) == 1)
        return _mm256_mullo_epi16(_mm256_unpacklo_epi8(samples, _mm256_setzero_si256()), _mm256_slli_epi16(factors, 2));
    else
        return _mm256_mullo_epi16(_mm256_and_si256(samples, _mm256_set1_epi16(0x3FF)), factors);
}

/// The same as the 16-byte kernel below, with a block in each half. Returns the number of blocks written.
template <typename Sample>
[[gnu::target("avx2")]] size_t PackV210BlockPairs(PlanarLine_t line, unsigned char* target, size_t blockCount)
{
    __m256i const lumaBits = _mm256_setr_epi16(V210_LUMA_BITS, V210_LUMA_BITS);
    __m256i const lumaBytes = _mm256_setr_epi8(V210_LUMA_BYTES, V210_LUMA_BYTES);
    __m256i const chromaBits = _mm256_setr_epi16(V210_CHROMA_BITS, V210_CHROMA_BITS);
    __m256i const chromaBytes = _mm256_setr_epi8(V210_CHROMA_BYTES, V210_CHROMA_BYTES);
    size_t block = 0;
    // An odd last block is left to the 16-byte loop, which goes on from the returned count.
    for (; block + 2 <= blockCount; block += 2) {
        V210Samples_t const first = LoadV210Block<Sample>(line, block);
        V210Samples_t const second = LoadV210Block<Sample>(line, block + 1);
        __m256i const luma = ToShifted10Bit<Sample>(first.luma, second.luma, lumaBits);
        __m256i const chroma = ToShifted10Bit<Sample>(first.chroma, second.chroma, chromaBits);
        __m256i const words =
            _mm256_or_si256(_mm256_shuffle_epi8(luma, lumaBytes), _mm256_shuffle_epi8(chroma, chromaBytes));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + block * V210_BLOCK_BYTES), words);
    }
    return block;
}

/// Returns the number of blocks written. It loads eight pixels for each, so it never does a line's last.
template <typename Sample>
[[gnu::target("ssse3")]] size_t PackLeadingV210Blocks(PlanarLine_t line, unsigned char* target)
{
    // Tested apart from SSSE3, because a CPU may have that without AVX2.
    static bool const hasAvx2 = __builtin_cpu_supports("avx2");
    __m128i const lumaBits = _mm_setr_epi16(V210_LUMA_BITS);
    __m128i const lumaBytes = _mm_setr_epi8(V210_LUMA_BYTES);
    __m128i const chromaBits = _mm_setr_epi16(V210_CHROMA_BITS);
    __m128i const chromaBytes = _mm_setr_epi8(V210_CHROMA_BYTES);
    // Subtracting 2 keeps the eight-pixel loads inside the line. At 1920 pixels this gives 319 of
    // 320 blocks, the last of them loading pixels 1908 to 1915.
    size_t const blockCount = (line.width - 2) / V210_BLOCK_PIXELS;
    for (size_t block = hasAvx2 ? PackV210BlockPairs<Sample>(line, target, blockCount) : 0; block < blockCount;
         ++block) {
        V210Samples_t const samples = LoadV210Block<Sample>(line, block);
        __m128i const luma = ToShifted10Bit<Sample>(samples.luma, lumaBits);
        __m128i const chroma = ToShifted10Bit<Sample>(samples.chroma, chromaBits);
        __m128i const words = _mm_or_si128(_mm_shuffle_epi8(luma, lumaBytes), _mm_shuffle_epi8(chroma, chromaBytes));
        std::memcpy(target + block * V210_BLOCK_BYTES, &words, V210_BLOCK_BYTES);
    }
    return blockCount;
}

#else

// Without vector code the count is 0, so the scalar loops do the whole line.
template <typename Sample, bool INTERLEAVE>
size_t PackLeadingGroups(PlanarLine_t, unsigned char*, size_t)
{
    return 0;
}

template <typename Sample>
size_t PackLeadingV210Blocks(PlanarLine_t, unsigned char*)
{
    return 0;
}

#endif

// The compiler vectorises this one by itself.
template <typename Sample, bool LUMA_FIRST>
void Pack8Bit(PlanarLine_t line, unsigned char* __restrict target, bool /*useVectors*/)
{
    // The four bytes of a pixel pair are Cb Y Cr Y, or Y Cb Y Cr with LUMA_FIRST. __restrict
    // promises that target does not overlap the planes.
    constexpr size_t LUMA = LUMA_FIRST ? 0 : 1;
    constexpr size_t CHROMA = 1 - LUMA;
    for (size_t pair = 0; pair < line.width / 2; ++pair, target += 4) {
        target[CHROMA] = Load8<Sample>(line.cb, pair);
        target[LUMA] = Load8<Sample>(line.y, 2 * pair);
        target[CHROMA + 2] = Load8<Sample>(line.cr, pair);
        target[LUMA + 2] = Load8<Sample>(line.y, 2 * pair + 1);
    }
}

template <typename Sample, bool INTERLEAVE>
void Pack10Bit(PlanarLine_t line, unsigned char* target, bool useVectors)
{
    // Interleaved groups come in twos, so the count is rounded down to an even number: width 1922
    // gives 960, not 961.
    size_t const groupCount = INTERLEAVE ? line.width / 4 * 2 : line.width / 2;
    // useVectors must be false on a CPU without SSSE3.
    size_t group = useVectors ? PackLeadingGroups<Sample, INTERLEAVE>(line, target, groupCount) : 0;
    for (; group < groupCount; ++group) {
        // Even groups walk through the pairs from the start, odd ones from INTERLEAVE_DISTANCE
        // further on, so the source has to reach pair (groupCount - 1 + INTERLEAVE_DISTANCE) / 2.
        size_t const pair = INTERLEAVE ? (group + group % 2 * INTERLEAVE_DISTANCE) / 2 : group;
        // The second Y would lose its upper bits in 32 bits, hence the uint64_t. Copying the low
        // five bytes relies on little-endian order.
        uint64_t const bits = Load10<Sample>(line.cb, pair) | Load10<Sample>(line.y, 2 * pair) << 10 |
                              Load10<Sample>(line.cr, pair) << 20 |
                              uint64_t{Load10<Sample>(line.y, 2 * pair + 1)} << 30;
        std::memcpy(target + group * GROUP_BYTES, &bits, GROUP_BYTES);
    }
}

template <typename Sample>
void PackV210(PlanarLine_t line, unsigned char* target, bool useVectors)
{
    // Lines are filled up to whole runs of 48 pixels. At 1280 pixels that is 216 blocks: block 213
    // starts at pixel 1278 and has two real pixels, and the rest up to the end of block 215
    // becomes black.
    size_t const blockCount = GetPackedLineSize(Format_e::V210, line.width) / V210_BLOCK_BYTES;
    size_t block = useVectors ? PackLeadingV210Blocks<Sample>(line, target) : 0;
    // Captures block by reference, so the helper follows the loop below.
    auto const y = [&](size_t offset) {
        size_t const index = 6 * block + offset;
        return index < line.width ? Load10<Sample>(line.y, index) : BLACK_LUMA;
    };
    auto const chroma = [&](unsigned char const* plane, size_t offset) {
        size_t const index = 3 * block + offset;
        return index < line.width / 2 ? Load10<Sample>(plane, index) : BLACK_CHROMA;
    };
    for (; block < blockCount; ++block) {
        std::array<uint32_t, 4> const words{
            chroma(line.cb, 0) | y(0) << 10 | chroma(line.cr, 0) << 20,
            y(1) | chroma(line.cb, 1) << 10 | y(2) << 20,
            chroma(line.cr, 1) | y(3) << 10 | chroma(line.cb, 2) << 20,
            y(4) | chroma(line.cr, 2) << 10 | y(5) << 20,
        };
        std::memcpy(target + block * V210_BLOCK_BYTES, words.data(), V210_BLOCK_BYTES);
    }
}

template <typename Sample>
LineKernel GetKernel(Format_e format, bool interleave)
{
    // Just the 5-byte format has an interleaved variant; the others ignore the flag. A value
    // outside the enum gives null.
    switch (format) {
    case Format_e::CBYCRY_8BIT: return Pack8Bit<Sample, false>;
    case Format_e::CBYCRY_10BIT_PACKED: return interleave ? Pack10Bit<Sample, true> : Pack10Bit<Sample, false>;
    case Format_e::V210: return PackV210<Sample>;
    case Format_e::YCBYCR_8BIT: return Pack8Bit<Sample, true>;
    }
    return nullptr;
}

} // namespace

// Keeps raw plane pointers, so the picture's memory has to outlast this object. Fewer chroma rows
// than picture rows means that two rows share one.
PlanarLines::PlanarLines(Picture const& picture)
    : m_First{picture.GetChannel(Picture::LUMA).data(), picture.GetChannel(Picture::CB).data(),
              picture.GetChannel(Picture::CR).data(), picture.GetWidth()},
      m_LineSizes{picture.GetChannelLineSize(Picture::LUMA), picture.GetChannelLineSize(Picture::CB),
                  picture.GetChannelLineSize(Picture::CR)},
      m_RowsPerChromaRow(picture.GetChannelHeight(Picture::CB) < picture.GetHeight() ? 2 : 1),
      m_LastChromaRow(picture.GetChannelHeight(Picture::CB) - 1)
{}

// With 1079 rows and 539 chroma rows, row 1078 would ask for chroma row 539 and gets 538, the last
// one.
PlanarLine_t PlanarLines::operator[](size_t row) const
{
    // The last line of a 4:2:0 picture of odd height has no chroma of its own.
    size_t const chromaRow = std::min(row / m_RowsPerChromaRow, m_LastChromaRow);
    return {m_First.y + row * m_LineSizes[Picture::LUMA], m_First.cb + chromaRow * m_LineSizes[Picture::CB],
            m_First.cr + chromaRow * m_LineSizes[Picture::CR], m_First.width};
}

size_t GetPackedLineSize(Format_e format, size_t width)
{
    switch (format) {
    case Format_e::CBYCRY_8BIT:
    case Format_e::YCBYCR_8BIT: return 2 * width;
    case Format_e::CBYCRY_10BIT_PACKED: return GROUP_BYTES * width / 2;
    case Format_e::V210:
        // 1920 pixels make 40 runs of 48 with 8 blocks each, so 5120 bytes; 1280 are rounded up to
        // 27 runs and 3456 bytes.
        return (width + V210_LINE_PIXELS - 1) / V210_LINE_PIXELS * (V210_LINE_PIXELS / V210_BLOCK_PIXELS) *
               V210_BLOCK_BYTES;
    }
    return 0;
}

LineKernel GetLineKernel(Format_e format, uint64_t bitDepth, bool interleave)
{
    return bitDepth > 8 ? GetKernel<uint16_t>(format, interleave) : GetKernel<uint8_t>(format, interleave);
}

bool HasVectorKernels()
{
#ifdef __x86_64__
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

} // namespace Vyr
