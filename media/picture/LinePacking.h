#pragma once

#include <vyr/media/picture/PicturePacker.h>

#include <array>

namespace Vyr {

/// At 10 bits.
inline constexpr uint32_t BLACK_LUMA = 0x040;
inline constexpr uint32_t BLACK_CHROMA = 0x200;

/// How far to the right the second group of an interleaved pair is taken, in pixels.
inline constexpr size_t INTERLEAVE_DISTANCE = 1920;

/// One line of a planar picture, at any alignment: `width` luma samples, at least two, and half as many of each chroma.
struct PlanarLine_t {
    unsigned char const* y;
    unsigned char const* cb;
    unsigned char const* cr;
    size_t width;
};

/// Finds the lines of a planar 4:2:0 or 4:2:2 picture that has its planes, for as long as that lives.
class PlanarLines {
public:
    explicit PlanarLines(Picture const& picture);

    PlanarLine_t operator[](size_t row) const;

private:
    PlanarLine_t m_First;
    std::array<size_t, 3> m_LineSizes;
    size_t m_RowsPerChromaRow;
    size_t m_LastChromaRow;
};

using LineKernel = void (*)(PlanarLine_t line, unsigned char* target, bool useVectors);

/// 0 for a value that names no format.
size_t GetPackedLineSize(PicturePacker::Format_e format, size_t width);

/// The format must be a known one. Only CBYCRY_10BIT_PACKED looks at `interleave`.
LineKernel GetLineKernel(PicturePacker::Format_e format, uint64_t bitDepth, bool interleave);

/// Whether this processor can run the kernels with `useVectors`.
bool HasVectorKernels();

} // namespace Vyr
