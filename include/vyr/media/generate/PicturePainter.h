#pragma once

#include <vyr/media/picture/Picture.h>

#include <random>

namespace Vyr {

/// Fills with an 8-bit value. At a bit depth of 10 the buffer holds 16-bit samples, which get four times the value.
VYR_API void FillBuffer(ByteSlice& buffer, uint64_t bitDepth, uint8_t value);
/// Fills with the low bits of one output of the generator for each sample.
VYR_API void MakeBufferRandom(ByteSlice& buffer, uint64_t bitDepth, std::mt19937 generator);

/// Paints whole pictures, in the planes that they have.
class VYR_API PicturePainter {
public:
    /// The 100% colour bars of ITU-R BT.601, and mid grey.
    enum class Color_e : uint32_t { White, Yellow, Cyan, Green, Magenta, Red, Blue, Grey, Black };

    /// A value that names no colour clears every sample.
    void FillColor(Picture& picture, Color_e color) const;
    /// The same noise in every plane, and at every call.
    void FillNoise(Picture& picture) const;

private:
    std::mt19937 m_Generator;
};

} // namespace Vyr
