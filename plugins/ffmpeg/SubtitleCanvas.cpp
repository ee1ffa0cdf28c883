/*
 * Collects subtitle graphics on a canvas that has the size and colour format of the video, then
 * blends them onto pictures. DrawIndexed and DrawMask turn colours into the video's components
 * with ToPixel and lay them down through Put, and BlendOnto applies the result to one component
 * after another. Pixels are floats on the 8-bit scale, already multiplied by their alpha. Each
 * line stores just the span that was drawn. BlendOnto checks nothing itself, so Fits has to hold
 * for the picture.
 */
#include "SubtitleCanvas.h"

#include "common/libav/PictureFrames.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vyr::Libav {
namespace {

using Format = PictureInfo_t::PixelFormat_e;
using Transfer = PictureInfo_t::TransChars_e;

constexpr uint64_t MAX_SIZE = 16384;
constexpr float FULL = 255;

// Green has the rest, 1 - red - blue.
struct LumaWeights_t {
    float red;
    float blue;
};

// Wide-gamut video is recognised by its transfer characteristic alone; for all other video the
// height decides between the weights of BT.601 and BT.709.
LumaWeights_t GetLumaWeights(PictureInfo_t const& info)
{
    switch (info.transferCharacteristic) {
    case Transfer::Bt2020_10:
    case Transfer::Bt2020_12:
    case Transfer::Smpte2084:
    case Transfer::AribB67: return {0.2627F, 0.0593F};
    default:
        return IsStandardDefinition(static_cast<int>(info.height)) ? LumaWeights_t{0.299F, 0.114F}
                                                                   : LumaWeights_t{0.2126F, 0.0722F};
    }
}

/// The signal level of white in graphics, ITU-R BT.2408.
float GetGraphicsWhite(Transfer transfer)
{
    return transfer == Transfer::Smpte2084 ? 0.58F : transfer == Transfer::AribB67 ? 0.75F : 1;
}

/// Where the middle of a canvas pixel lies between two pixels of a bitmap.
struct Tap_t {
    int first;
    int second;
    float weight; ///< Of the second.
};

/// Maps one axis of a bitmap on a page to the canvas.
struct Axis_t {
    // The scale is in canvas pixels per page pixel. With a page 720 wide on a window of 1920 at 0,
    // a bitmap at 90 with a size of 180 covers the canvas from 240 to 720.
    Axis_t(int position, int size, int pageSize, int windowPosition, int windowSize)
        : scale(static_cast<double>(windowSize) / pageSize), start(windowPosition + position * scale), last(size - 1)
    {}

    int GetBegin() const { return static_cast<int>(std::lround(start)); }
    // The difference of two rounded edges, so that neighbouring bitmaps meet without gap or
    // overlap. At scale 1.5, a pixel at 1 covers 2 to 3, and the one at 2 starts at 3.
    int GetSize() const { return static_cast<int>(std::lround(start + (last + 1) * scale)) - GetBegin(); }

    // Works from pixel centres: at scale 2 and start 0, canvas pixel 2 lies at 2.5 / 2 - 0.5 =
    // 0.75, so the second pixel gets a weight of 0.75. Clamping repeats the edge pixels instead of
    // reading outside the bitmap.
    Tap_t GetTap(int canvasPosition) const
    {
        double const position = std::clamp<double>((canvasPosition + 0.5 - start) / scale - 0.5, 0, last);
        auto const first = static_cast<int>(position);
        return {first, std::min(first + 1, last), static_cast<float>(position - first)};
    }

    double scale;
    double start;
    int last;
};

// Because alpha is already multiplied in, transparent pixels add no colour of their own. Mixing
// from an empty array simply scales b by the weight.
std::array<float, 4> Mix(std::array<float, 4> a, std::array<float, 4> const& b, float weight)
{
    for (size_t i = 0; i < a.size(); ++i)
        a[i] += (b[i] - a[i]) * weight;
    return a;
}

} // namespace

SubtitleCanvas::SubtitleCanvas(PictureInfo_t const& info) : m_Info(info)
{
    // Beyond this check the sizes fit an int.
    if (info.width > MAX_SIZE || info.height > MAX_SIZE || ToLibav(info.pixelFormat.format) == AV_PIX_FMT_NONE)
        return;
    m_Width = static_cast<int>(info.width);
    m_Height = static_cast<int>(info.height);
    m_Lines.resize(info.height);
}

double SubtitleCanvas::GetAspect() const
{
    bool const isKnown = m_Info.aspectNumerator != 0 && m_Info.aspectDenominator != 0;
    // Without a known aspect, pixels count as square.
    return isKnown ? static_cast<double>(m_Info.aspectNumerator) / static_cast<double>(m_Info.aspectDenominator)
                   : static_cast<double>(m_Width) / m_Height;
}

// The part of the picture that is 4:3, at full height. At 16:9, 1920 pixels give 1920 * 0.75 =
// 1440, starting at 240. A picture of 4:3 or narrower is kept whole, and a very wide one is cut to
// no less than half.
SubtitleCanvas::Rect_t SubtitleCanvas::GetCentreCut() const
{
    auto const width = static_cast<int>(m_Width * std::clamp(4.0 / 3 / GetAspect(), 0.5, 1.0));
    return {(m_Width - width) / 2, 0, width, m_Height};
}

void SubtitleCanvas::Clear()
{
    std::ranges::fill(m_Lines, Line_t{});
    m_IsEmpty = true;
}

void SubtitleCanvas::DrawIndexed(Bitmap_t const& bitmap, std::span<uint32_t const> palette, int pageWidth,
                                 int pageHeight, Rect_t const& window)
{
    Rect_t const& source = bitmap.area;
    // Cutting at the page's edge also keeps the arithmetic in range.
    int const width = std::min(source.width, pageWidth - source.x);
    int const height = std::min(source.height, pageHeight - source.y);
    if (source.x < 0 || source.y < 0 || width <= 0 || height <= 0)
        return;
    // All 256 entries exist, so any index byte is in range; those beyond the palette stay
    // transparent.
    std::array<Pixel, 256> colors{};
    for (size_t index = 0; index < std::min(palette.size(), colors.size()); ++index)
        colors[index] = ToPixel(palette[index]);

    Axis_t const columns(source.x, width, pageWidth, window.x, window.width);
    Axis_t const rows(source.y, height, pageHeight, window.y, window.height);
    Rect_t const target = Clip({columns.GetBegin(), rows.GetBegin(), columns.GetSize(), rows.GetSize()});
    for (int y = target.y; y < target.y + target.height; ++y) {
        Tap_t const row = rows.GetTap(y);
        for (int x = target.x; x < target.x + target.width; ++x) {
            Tap_t const column = columns.GetTap(x);
            // Indices cannot be interpolated, so the colours they stand for are mixed, first along
            // the two lines and then between them.
            auto const sampleLine = [&](ptrdiff_t line) {
                unsigned char const* const indices = bitmap.pixels + line * bitmap.lineSize;
                return Mix(colors[indices[column.first]], colors[indices[column.second]], column.weight);
            };
            Put(x, y, Mix(sampleLine(row.first), sampleLine(row.second), row.weight));
        }
    }
}

// The mask is already in canvas pixels and is not scaled. Each byte is a coverage that scales the
// colour and its alpha, so 51 gives a fifth.
void SubtitleCanvas::DrawMask(Bitmap_t const& mask, uint32_t color)
{
    Pixel const pixel = ToPixel(color);
    Rect_t const target = Clip(mask.area);
    for (int y = target.y; y < target.y + target.height; ++y) {
        // Clipping may have moved the target's corner, so the offset counts from the mask's own
        // corner.
        unsigned char const* const line = mask.pixels + ptrdiff_t{y - mask.area.y} * mask.lineSize;
        for (int x = target.x; x < target.x + target.width; ++x)
            Put(x, y, Mix({}, pixel, line[x - mask.area.x] / FULL));
    }
}

bool SubtitleCanvas::Fits(Picture const& picture) const
{
    return picture.GetWidth() == m_Info.width && picture.GetHeight() == m_Info.height &&
           picture.GetInfo()->pixelFormat == m_Info.pixelFormat && picture.HasPlanes();
}

// Samples deeper than 8 bits are taken to occupy two bytes.
void SubtitleCanvas::BlendOnto(Picture& picture) const
{
    for (size_t component = 0; component < ALPHA; ++component)
        if (GetPictureBitDepth(m_Info.pixelFormat.format) > 8)
            BlendComponent<uint16_t>(picture, component);
        else
            BlendComponent<uint8_t>(picture, component);
}

// Takes alpha from the top byte, then red, green and blue. Opaque white in limited range becomes
// luma 16 + 219 = 235, chroma 128 and alpha 255; with Smpte2084 the luma is 16 + 219 * 0.58, about
// 143.
SubtitleCanvas::Pixel SubtitleCanvas::ToPixel(uint32_t color) const
{
    float const white = GetGraphicsWhite(m_Info.transferCharacteristic);
    auto const level = [&](int shift) { return static_cast<float>(color >> shift & 0xFF) / FULL; };
    float const red = level(16) * white;
    float const green = level(8) * white;
    float const blue = level(0) * white;

    Format const format = m_Info.pixelFormat.format;
    Pixel opaque{red * FULL, green * FULL, blue * FULL, FULL};
    if (format != Format::Rgb24) {
        bool const isFullRange = format == Format::Yuvj420p || format == Format::Yuvj422p || format == Format::Yuvj444p;
        // Half of this range lies on either side of 128, so chroma spans 1 to 255 in full range
        // and 16 to 240 otherwise.
        float const chromaRange = isFullRange ? 254 : 224;
        LumaWeights_t const weights = GetLumaWeights(m_Info);
        float const luma = weights.red * red + (1 - weights.red - weights.blue) * green + weights.blue * blue;
        opaque = {isFullRange ? FULL * luma : 16 + 219 * luma,
                  128 + chromaRange * (blue - luma) / (2 * (1 - weights.blue)),
                  128 + chromaRange * (red - luma) / (2 * (1 - weights.red)), FULL};
    }
    return Mix({}, opaque, level(24));
}

// A rectangle at -10 with a width of 50 becomes 0 with 40. One that lies outside gets a size of 0
// or less, at which the drawing loops do nothing.
SubtitleCanvas::Rect_t SubtitleCanvas::Clip(Rect_t const& rect) const
{
    int const x = std::max(rect.x, 0);
    int const y = std::max(rect.y, 0);
    return {x, y, std::min(rect.x + rect.width, m_Width) - x, std::min(rect.y + rect.height, m_Height) - y};
}

// Lays a pixel over what is there. Callers clip first, since y indexes m_Lines directly. Almost
// transparent pixels are skipped, so they neither widen a line nor make the canvas count as drawn
// on.
void SubtitleCanvas::Put(int x, int y, Pixel const& pixel)
{
    if (pixel[ALPHA] < 0.5F)
        return;
    m_IsEmpty = false;
    Line_t& line = m_Lines[static_cast<size_t>(y)];
    if (line.pixels.empty())
        line.left = x;
    // Grows the span to the left: with left at 100 and x at 96, four transparent pixels go in
    // front and left becomes 96.
    if (x < line.left)
        line.pixels.insert(line.pixels.begin(), static_cast<size_t>(std::exchange(line.left, x) - x), Pixel{});
    auto const index = static_cast<size_t>(x - line.left);
    if (index >= line.pixels.size())
        line.pixels.resize(index + 1);

    // Taken only now, because growing the line can move its pixels.
    Pixel& below = line.pixels[index];
    for (size_t i = 0; i < below.size(); ++i)
        below[i] = pixel[i] + below[i] * (1 - pixel[ALPHA] / FULL);
}

// A subsampled component gets the mean of the pixels that each of its samples covers.
template <typename Sample>
void SubtitleCanvas::BlendComponent(Picture& picture, size_t component) const
{
    AVPixFmtDescriptor const& layout = *av_pix_fmt_desc_get(ToLibav(m_Info.pixelFormat.format));
    AVComponentDescriptor const& place = layout.comp[component];
    int const shiftX = component == 0 ? 0 : layout.log2_chroma_w;
    int const shiftY = component == 0 ? 0 : layout.log2_chroma_h;
    // With chroma halved both ways, four pixels share a sample and each counts for a quarter.
    float const share = 1 / static_cast<float>(1 << (shiftX + shiftY));
    // Brings the 8-bit scale to the real depth: times 4 at 10 bits, so 235 becomes 940.
    auto const depthScale = static_cast<float>(1 << (place.depth - 8));
    auto const channel = static_cast<Picture::Channel_e>(place.plane);
    unsigned char* const plane = picture.GetChannel(channel).data();
    auto const lineSize = static_cast<ptrdiff_t>(picture.GetChannelLineSize(channel));

    for (int row = 0; row < m_Height >> shiftY; ++row) {
        // The row count is rounded down, so this group of lines never reaches past the end of
        // m_Lines.
        auto const lines = std::span(m_Lines).subspan(static_cast<size_t>(row) << shiftY, size_t{1} << shiftY);
        // These starting values leave the column loop empty when none of the lines has pixels.
        int left = m_Width;
        int right = 0;
        for (Line_t const& line : lines)
            if (!line.pixels.empty()) {
                left = std::min(left, line.left);
                right = std::max(right, line.GetRight());
            }

        // Rounded up, so that a sample only partly covered at the right edge is blended too.
        int const end = std::min(AV_CEIL_RSHIFT(right, shiftX), m_Width >> shiftX);
        for (int column = left >> shiftX; column < end; ++column) {
            // A pixel left of a line's span wraps to a huge index and fails the size check, so it
            // adds nothing but still counts in the mean.
            float value = 0;
            float alpha = 0;
            for (Line_t const& line : lines)
                for (int x = column << shiftX; x < (column + 1) << shiftX; ++x)
                    if (auto const index = static_cast<size_t>(x - line.left); index < line.pixels.size()) {
                        value += line.pixels[index][component];
                        alpha += line.pixels[index][ALPHA];
                    }

            unsigned char* const target = plane + row * lineSize + column * place.step + place.offset;
            Sample sample;
            // Copying bytes reads a two-byte sample without needing an aligned address.
            std::memcpy(&sample, target, sizeof sample);
            // Four opaque pixels under one chroma sample sum to an alpha of 1020; a quarter of
            // that is 255, so nothing of the old sample is kept.
            float const kept = static_cast<float>(sample) * (1 - alpha * share / FULL);
            sample = static_cast<Sample>(std::lrint(kept + value * share * depthScale));
            std::memcpy(target, &sample, sizeof sample);
        }
    }
}

} // namespace Vyr::Libav
