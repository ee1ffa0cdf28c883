#include "SubtitleDecoder.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace Vyr::Libav {
namespace {

/// For screens that name no end, so that they do not outlive a stream that stops.
constexpr uint32_t DEFAULT_DURATION_MS = 30'000;
/// More than a page has rows; each may cost a pass over the whole canvas.
constexpr size_t MAX_BITMAPS = 32;

} // namespace

SubtitleDecoder::~SubtitleDecoder()
{
    avsubtitle_free(&m_Screen);
}

std::optional<uint32_t> SubtitleDecoder::Put(ByteSlice const& record)
{
    std::vector<unsigned char> const bytes = Extract(record);
    if (!IsOpen() || bytes.empty() || !Check(av_new_packet(m_Packet.get(), static_cast<int>(bytes.size()))))
        return std::nullopt;
    std::ranges::copy(bytes, m_Packet->data);
    m_Packet->pts = ++m_RecordCount;
    bool const hasChanged = Decode();
    av_packet_unref(m_Packet.get());
    if (!hasChanged)
        return std::nullopt;

    // A teletext record can finish several pages, which come out one at a time.
    while (GetContext().codec_id == AV_CODEC_ID_DVB_TELETEXT && Decode()) {
    }
    uint32_t const duration = m_Screen.end_display_time;
    return duration != 0 && duration != UINT32_MAX ? duration : DEFAULT_DURATION_MS;
}

bool SubtitleDecoder::Decode()
{
    AVSubtitle screen{};
    int hasScreen = 0;
    bool const hasChanged =
        Check(avcodec_decode_subtitle2(&GetContext(), &screen, &hasScreen, m_Packet.get())) && hasScreen != 0;
    if (hasChanged) {
        NoteOutput();
        std::swap(m_Screen, screen);
    }
    avsubtitle_free(&screen);
    return hasChanged;
}

void SubtitleDecoder::OpenWith(CodecContextPtr context, std::string const& options)
{
    if (!context || !Succeeded(av_set_options_string(context->priv_data, options.c_str(), "=", ":"), options.c_str()))
        return;
    context->pkt_timebase = {1, 1000};
    Open(std::move(context));
}

void SubtitleDecoder::DrawBitmaps(SubtitleCanvas& canvas, int pageWidth, int pageHeight,
                                  SubtitleCanvas::Rect_t const& window) const
{
    for (AVSubtitleRect const* rect : GetRects().first(std::min(GetRects().size(), MAX_BITMAPS))) {
        if (rect->type != SUBTITLE_BITMAP || rect->data[0] == nullptr || rect->data[1] == nullptr)
            continue;
        std::span const palette(reinterpret_cast<uint32_t const*>(rect->data[1]), static_cast<size_t>(rect->nb_colors));
        canvas.DrawIndexed({rect->data[0], rect->linesize[0], {rect->x, rect->y, rect->w, rect->h}}, palette, pageWidth,
                           pageHeight, window);
    }
}

} // namespace Vyr::Libav
