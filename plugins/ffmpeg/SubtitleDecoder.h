#pragma once

#include "SubtitleCanvas.h"
#include "common/libav/Codec.h"

#include <vyr/media/display/SubtitleOverlayInfo.h>

#include <optional>

namespace Vyr::Libav {

/// Follows a stream of one kind of subtitles, and can draw the screen that it has described so far.
class SubtitleDecoder : protected Codec {
public:
    virtual ~SubtitleDecoder();

    /// When the record changes the screen, the milliseconds for which the new one may stay.
    std::optional<uint32_t> Put(ByteSlice const& record);
    virtual void Draw(SubtitleCanvas& canvas) = 0;

protected:
    /// What libav's decoder wants to be given of a record.
    virtual std::vector<unsigned char> Extract(ByteSlice const& record) = 0;

    /// Opens libav's decoder with options in the form "name=value:name=value".
    void OpenWith(CodecContextPtr context, std::string const& options);
    std::span<AVSubtitleRect* const> GetRects() const { return {m_Screen.rects, m_Screen.num_rects}; }
    void DrawBitmaps(SubtitleCanvas& canvas, int pageWidth, int pageHeight, SubtitleCanvas::Rect_t const& window) const;

private:
    bool Decode();

    AVSubtitle m_Screen{};
    int64_t m_RecordCount = 0;
};

std::unique_ptr<SubtitleDecoder> MakeTeletextDecoder(SubtitleOverlayInfo_t const& settings);
std::unique_ptr<SubtitleDecoder> MakeDvbSubtitleDecoder(SubtitleOverlayInfo_t const& settings);
std::unique_ptr<SubtitleDecoder> MakeCaptionDecoder(SubtitleOverlayInfo_t const& settings);

} // namespace Vyr::Libav
