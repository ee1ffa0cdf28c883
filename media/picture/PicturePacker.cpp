/*
 * Packs a planar 4:2:0 or 4:2:2 picture line by line into the chosen output format, with the
 * conversion itself left to a LineKernel. The overloads narrow down: one buffer is the case of an
 * empty second field, and both become a list of line pointers, which the last overload fills.
 * Targets beyond the picture's height are filled with black. Buffers are checked before pointers
 * are made, the picture itself in CanPack, so a false return means nothing was written.
 */
#include <vyr/media/picture/PicturePacker.h>

#include "media/picture/LinePacking.h"

#include <qen/Log.h>

#include <algorithm>
#include <array>
#include <vector>

namespace Vyr {
namespace {

using ChromaFormat_e = PictureInfo_t::ChromaFormat_e;

constexpr uint64_t LINE_ALIGNMENT = 64;
constexpr size_t LINES_BEFORE_480 = 4;

bool IsPlanarWithHalfWidthChroma(PictureInfo_t::PixelFormat_e format)
{
    ChromaFormat_e const chroma = GetPictureChroma(format);
    return (chroma == ChromaFormat_e::Yuv420 || chroma == ChromaFormat_e::Yuv422) &&
           GetPicturePixelFormatType(format) == PictureInfo_t::PixelFormatType_e::Planar;
}

void PackLines(Picture const& picture, std::span<unsigned char* const> lines, LineKernel pack, bool useVectors)
{
    PlanarLines const source(picture);
    for (size_t row = 0; row < lines.size(); ++row)
        pack(source[row], lines[row], useVectors);
}

/// `pack` takes 8-bit samples.
void PackBlackLines(size_t width, std::span<unsigned char* const> lines, LineKernel pack, bool useVectors)
{
    if (lines.empty())
        return;
    // The constants are 10-bit values, so they are shifted to 8 bits: 0x040 becomes 16 and 0x200
    // becomes 128. One line's worth of samples serves every target.
    std::vector<unsigned char> const luma(width, BLACK_LUMA >> 2);
    std::vector<unsigned char> const chroma(width / 2, BLACK_CHROMA >> 2);
    for (unsigned char* const line : lines)
        pack({luma.data(), chroma.data(), chroma.data(), width}, line, useVectors);
}

} // namespace

PicturePacker::PicturePacker(Picture const& picture, Format_e format, bool useVectorPath, bool alignLines,
                             bool offset480)
    : m_Picture(picture),
      m_Format(format),
      m_UseVectorPath(useVectorPath && HasVectorKernels()),
      m_Offset480(offset480),
      m_LineSize(GetPackedLineSize(format, picture.GetWidth())),
      m_LineStride(m_LineSize)
{
    // Rounds up to a multiple of 64: a line of 100 bytes takes 128, one of 128 stays.
    if (alignLines && format == Format_e::CBYCRY_10BIT_PACKED)
        m_LineStride = (m_LineSize + LINE_ALIGNMENT - 1) / LINE_ALIGNMENT * LINE_ALIGNMENT;
}

bool PicturePacker::PackPicture(ByteSlice const& frame, bool interleave) const
{
    return PackPicture(frame, ByteSlice(), interleave);
}

bool PicturePacker::PackPicture(ByteSlice const& field1, ByteSlice const& field2, bool interleave) const
{
    size_t const height = m_Picture.GetHeight();
    if (height > MAX_HEIGHT) {
        Qen::MyPrintf("PicturePacker::PackPicture - Invalid Height: %zu\n", height);
        return false;
    }
    bool const asFields = !field2.empty();
    if (!asFields && field1.size() < GetBufferSize()) {
        Qen::MyPrintf("PicturePacker::PackPicture - allocated buffers too small for picture: allocated buffers %zu, "
                      "required buffer %zu",
                      field1.size(), GetBufferSize());
        return false;
    }
    // With an odd height the first field has the extra line: 5 rows need 3 lines there and 2 in
    // the second.
    if (asFields && (field1.size() < (height + 1) / 2 * m_LineStride || field2.size() < height / 2 * m_LineStride)) {
        Qen::MyPrintf("PicturePacker::PackPicture - field buffers too small for picture: field 1 %zu field 2 %zu "
                      "picture buffer %zu",
                      field1.size(), field2.size(), GetBufferSize());
        return false;
    }

    std::array<unsigned char*, MAX_HEIGHT> lines;
    for (size_t row = 0; row < height; ++row)
        lines[row] = asFields ? (row % 2 == 0 ? field1 : field2).data() + row / 2 * m_LineStride
                              : field1.data() + row * m_LineStride;
    // Picture row 0 then lands on the third line of the first field, and the last four picture
    // rows are not packed. An even number keeps each row in its own field.
    size_t const skipped = asFields && m_Offset480 && height == 480 ? LINES_BEFORE_480 : 0;
    return PackPicture(Qen::CSlice<unsigned char*>(lines.data() + skipped, height - skipped), interleave);
}

bool PicturePacker::PackPicture(Qen::CSlice<unsigned char*> const& lines, bool interleave) const
{
    if (!CanPack(lines.size(), interleave))
        return false;
    std::span<unsigned char* const> const targets(lines.data(), lines.size());
    // A lone target asks for a black line, not for the picture's first row. With 1088 targets and
    // 1080 rows, the last 8 go to PackBlackLines.
    size_t const pictureLines = targets.size() == 1 ? 0 : std::min(targets.size(), m_Picture.GetHeight());
    uint64_t const bitDepth = GetPictureBitDepth(m_Picture.GetInfo()->pixelFormat.format);
    PackLines(m_Picture, targets.first(pictureLines), GetLineKernel(m_Format, bitDepth, interleave), m_UseVectorPath);
    PackBlackLines(m_Picture.GetWidth(), targets.subspan(pictureLines), GetLineKernel(m_Format, 8, interleave),
                   m_UseVectorPath);
    return true;
}

bool PicturePacker::CanPack(size_t lineCount, bool interleave) const
{
    size_t const width = m_Picture.GetWidth();
    if (m_Picture.GetHeight() > MAX_HEIGHT) {
        Qen::MyPrintf("PicturePacker::PackPicture() - Invalid Height: %zu", m_Picture.GetHeight());
        return false;
    }
    if (m_Format > Format_e::YCBYCR_8BIT || !IsPlanarWithHalfWidthChroma(m_Picture.GetInfo()->pixelFormat.format)) {
        Qen::MyPrintf("PicturePacker::PackPicture - unsupported bit depth and pixel format");
        return false;
    }
    // The second group is read 1920 pixels to the right, so a line must hold 3840.
    if (interleave && (m_Format != Format_e::CBYCRY_10BIT_PACKED || width < 2 * INTERLEAVE_DISTANCE)) {
        Qen::MyPrintf("PicturePacker::PackPicture - cannot interleave this format at width %zu", width);
        return false;
    }
    // The stride and the buffer checks rest on the width at construction.
    if (GetPackedLineSize(m_Format, width) != m_LineSize) {
        Qen::MyPrintf("PicturePacker::PackPicture - the picture's width has changed");
        return false;
    }
    // A lone black line takes nothing from the picture but its width.
    bool const hasSource = lineCount == 1 || (m_Picture.HasPlanes() && m_Picture.GetChannelHeight(Picture::CB) != 0);
    // The CB height matters as HasPlanes accepts a chroma plane of no lines, which a 4:2:0 picture
    // one line high has; the kernels need at least two luma samples.
    if (lineCount == 0 || width < 2 || !hasSource) {
        Qen::MyPrintf("PicturePacker::PackPicture - nothing to pack");
        return false;
    }
    return true;
}

} // namespace Vyr
