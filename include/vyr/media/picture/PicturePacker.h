#pragma once

#include <vyr/media/picture/Picture.h>

namespace Vyr {

/// Writes a planar 4:2:0 or 4:2:2 picture, of 8 or 10 bits, in the interleaved 4:2:2 layouts that SDI and display
/// hardware take. Neither the planes nor the destination need any alignment.
///
/// The picture must outlive the packer and keep its width. Packing changes nothing but the destination; a refusal is
/// logged, returns false and writes nothing.
class VYR_API PicturePacker {
public:
    enum class Format_e : uint32_t {
        CBYCRY_8BIT,
        CBYCRY_10BIT_PACKED, ///< Two pixels in a little-endian group of five bytes.
        V210,                ///< Lines are filled up with black to a multiple of 48 pixels.
        YCBYCR_8BIT,
    };

    static constexpr uint64_t MAX_HEIGHT = 2160;

    /// `useVectorPath` changes the speed only. `alignLines` rounds the stride of CBYCRY_10BIT_PACKED up to 64 bytes.
    /// `offset480` starts a picture of 480 lines on the third line of each field buffer, and drops its last four lines.
    PicturePacker(Picture const& picture, Format_e format, bool useVectorPath, bool alignLines, bool offset480);

    /// The bytes that a frame buffer must hold.
    uint64_t GetBufferSize() const { return m_Picture.GetHeight() * m_LineStride; }

    // With `interleave`, two pixels of the left half of a line alternate with the two that lie 1920 pixels further
    // right. That takes CBYCRY_10BIT_PACKED and at least 3840 pixels a line.

    bool PackPicture(ByteSlice const& frame, bool interleave) const;
    /// Lines 0, 2, 4... go to `field1` and the others to `field2`. An empty `field2` makes `field1` a frame buffer.
    bool PackPicture(ByteSlice const& field1, ByteSlice const& field2, bool interleave) const;
    /// Line r goes to `lines[r]`. Entries beyond the picture's height get black, and so does a lone entry.
    bool PackPicture(Qen::CSlice<unsigned char*> const& lines, bool interleave) const;

private:
    bool CanPack(size_t lineCount, bool interleave) const;

    Picture const& m_Picture;
    Format_e m_Format;
    bool m_UseVectorPath;
    bool m_Offset480;
    uint64_t m_LineSize;
    uint64_t m_LineStride;
};

} // namespace Vyr
