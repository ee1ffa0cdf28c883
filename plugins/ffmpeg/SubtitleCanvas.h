#pragma once

#include <vyr/media/picture/Picture.h>

#include <array>
#include <vector>

namespace Vyr::Libav {

/// A transparent sheet of a picture's size. A subtitle is drawn on it once, and it is laid over many pictures.
class SubtitleCanvas {
public:
    struct Rect_t {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    /// One byte for each pixel of `area`.
    struct Bitmap_t {
        unsigned char const* pixels;
        int lineSize;
        Rect_t area;
    };

    /// The canvas has no size when pictures of this description cannot be drawn on.
    explicit SubtitleCanvas(PictureInfo_t const& info);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    /// The display aspect ratio.
    double GetAspect() const;
    /// The middle of a wide picture that has the shape 4:3.
    Rect_t GetCentreCut() const;

    bool IsEmpty() const { return m_IsEmpty; }
    void Clear();

    // Colours are 0xAARRGGBB. What lies outside the canvas is cut off.

    /// Draws a bitmap of palette indices that belongs on a page of the given size, with that page stretched over
    /// `window`.
    void DrawIndexed(Bitmap_t const& bitmap, std::span<uint32_t const> palette, int pageWidth, int pageHeight,
                     Rect_t const& window);
    /// Draws one colour through a bitmap of opacities.
    void DrawMask(Bitmap_t const& mask, uint32_t color);

    /// Whether the picture has planes, of the canvas's size and format.
    bool Fits(Picture const& picture) const;
    /// The picture must fit.
    void BlendOnto(Picture& picture) const;

private:
    /// The three components of the picture's colour space, premultiplied, and the opacity; each 0 to 255.
    using Pixel = std::array<float, 4>;
    static constexpr size_t ALPHA = 3;

    /// The pixels of a line from the first to the last that was drawn on.
    struct Line_t {
        int left = 0;
        std::vector<Pixel> pixels;

        int GetRight() const { return left + static_cast<int>(pixels.size()); }
    };

    Pixel ToPixel(uint32_t color) const;
    Rect_t Clip(Rect_t const& rect) const;
    void Put(int x, int y, Pixel const& pixel);
    template <typename Sample>
    void BlendComponent(Picture& picture, size_t component) const;

    PictureInfo_t m_Info;
    int m_Width = 0;
    int m_Height = 0;
    std::vector<Line_t> m_Lines;
    bool m_IsEmpty = true;
};

} // namespace Vyr::Libav
