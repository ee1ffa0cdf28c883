/*
 * Decodes one CEA-608 channel into ASS text and renders it with libass onto a canvas. Extract
 * reduces a record to the wanted channel, relabelled as the first one, and Draw renders the last
 * event that the codec made of it. Which channel and mode the characters belong to is remembered
 * from one record to the next, so records have to come in order of presentation.
 */
#include "SubtitleDecoder.h"

#include <vyr/es/core/CcPacket.h>

#include <ass/ass.h>

#include <cstring>

namespace Vyr::Libav {
namespace {

using Construct = CcPacket_t::CaptionData_t;

// Makes a stateless deleter for unique_ptr out of one of libass's C functions.
template <auto Free>
struct FreeAss {
    template <typename T>
    void operator()(T* object) const
    {
        Free(object);
    }
};

/// One channel of CEA-608, which libavcodec turns into ASS events and libass sets in type.
class CaptionDecoder final : public SubtitleDecoder {
public:
    /// `channel` is 0 to 3 for CC1 to CC4.
    CaptionDecoder(uint64_t channel, std::string const& font)
        : m_Field(channel < 2 ? Construct::Type_e::Cea608Field1 : Construct::Type_e::Cea608Field2),
          m_WantsSecondChannel(channel % 2 != 0)
    {
        // In real-time mode the codec gives out the screen as it changes, without waiting for the
        // caption to end; the latency of 0 keeps it from holding changes back.
        OpenWith(MakeDecoderContext("cc_dec"), "real_time=1:real_time_latency_msec=0");
        if (IsOpen() && m_Library)
            OpenRenderer(font);
    }

    void Draw(SubtitleCanvas& canvas) override
    {
        // Each event describes the whole screen.
        if (GetRects().empty() || GetRects().back()->ass == nullptr || !m_Renderer || !m_Track)
            return;
        char* const event = GetRects().back()->ass;
        // The events all get the same time below, so an earlier one left in the track would be
        // drawn along with the new one.
        ass_flush_events(m_Track.get());
        ass_process_chunk(m_Track.get(), event, static_cast<int>(std::strlen(event)), 0, 1000);

        SubtitleCanvas::Rect_t const cut = canvas.GetCentreCut();
        ass_set_frame_size(m_Renderer.get(), cut.width, cut.height);
        // Width of a pixel relative to its height: an aspect of 16:9 on 720 by 576 gives about
        // 1.42, on 1920 by 1080 it gives 1.
        ass_set_pixel_aspect(m_Renderer.get(), canvas.GetAspect() * canvas.GetHeight() / canvas.GetWidth());
        for (ASS_Image const* image = ass_render_frame(m_Renderer.get(), m_Track.get(), 0, nullptr); image != nullptr;
             image = image->next) {
            // Opaque red is 0xFF000000 in libass and becomes 0xFFFF0000, with the opacity in the
            // top byte.
            uint32_t const color = ~image->color << 24 | image->color >> 8; // from red, green, blue, transparency
            canvas.DrawMask({image->bitmap, image->stride, {cut.x + image->dst_x, image->dst_y, image->w, image->h}},
                            color);
        }
    }

private:
    void OpenRenderer(std::string const& font)
    {
        // Keeps libass from printing to stderr. It is set first, so that it covers the making of
        // the renderer too.
        ass_set_message_cb(m_Library.get(), [](int, char const*, va_list, void*) {}, nullptr);
        m_Renderer.reset(ass_renderer_init(m_Library.get()));
        m_Track.reset(ass_new_track(m_Library.get()));
        if (!m_Renderer || !m_Track)
            return;
        ass_set_fonts(m_Renderer.get(), nullptr, "monospace", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
        // Otherwise libass may drop an event as a duplicate because of its ReadOrder number.
        ass_set_check_readorder(m_Track.get(), 0);
        // The header holds the styles that the events refer to. The codec writes it when it is
        // opened, hence the order in the constructor.
        ass_process_codec_private(m_Track.get(), reinterpret_cast<char*>(GetContext().subtitle_header),
                                  GetContext().subtitle_header_size);
        if (!font.empty()) {
            std::string setting = "FontName=" + font;
            char* settings[] = {setting.data(), nullptr};
            ass_set_style_overrides(m_Library.get(), settings);
            // Applies the override to the styles that are already loaded, so it has to follow the
            // header.
            ass_process_force_style(m_Track.get());
        }
    }

    // Libavcodec would mix all that a field carries, so it is given the wanted channel alone, as if that were CC1.
    std::vector<unsigned char> Extract(ByteSlice const& record) override
    {
        constexpr unsigned char VALID_FIELD_1 = 0xFC;
        std::vector<unsigned char> bytes;
        CcPacket_t::CaptionPacket_t const packet{record};
        for (size_t index = 0; index < packet.GetPresentCount(); ++index) {
            Construct const construct = packet.GetConstruct(index);
            // IsWanted changes the state, so it comes last: invalid constructs and those of the
            // other field must not reach it.
            if (construct.IsValid() && construct.GetType() == m_Field && IsWanted(construct))
                bytes.insert(bytes.end(), {VALID_FIELD_1, ToFirstChannel(construct.data1), construct.data2});
        }
        return bytes;
    }

    // True for 0x10 to 0x1F, whatever the parity bit.
    static bool IsControlCode(uint8_t first) { return (first & 0x70) == 0x10; }

    /// The parity bit changes along with the channel bit.
    uint8_t ToFirstChannel(uint8_t first) const
    {
        // 0x1C becomes 0x94: both have three bits set, so the parity stays odd.
        return IsControlCode(first) && m_WantsSecondChannel ? first ^ (0x80 | CHANNEL_BIT) : first;
    }

    /// Characters belong to the service that the last control code was for.
    bool IsWanted(Construct const& construct)
    {
        unsigned const first = construct.data1 & 0x7F;
        unsigned const second = construct.data2 & 0x7F;
        if (IsControlCode(construct.data1)) {
            m_IsSelected = ((first & CHANNEL_BIT) != 0) == m_WantsSecondChannel;
            // Preambles get this far too, but their second byte is 0x40 or more and matches
            // neither list. Erasing the screen, 0x2C, leaves the mode alone as well.
            if (m_IsSelected && (first & 0x06) == 0x04) { // a miscellaneous control code, or a preamble
                if (second == 0x2A || second == 0x2B)     // text restart, resume text display
                    m_IsInTextMode = true;
                else if (second == 0x20 || (second >= 0x25 && second <= 0x27) || second == 0x29) // a caption style
                    m_IsInTextMode = false;
            }
        } else if (first != 0 && first < 0x10) { // extended data services
            // Characters that follow are dropped until a control code selects the channel again. A
            // first byte of 0 is padding and changes nothing.
            m_IsSelected = false;
        }
        return m_IsSelected && !m_IsInTextMode;
    }

    static constexpr uint8_t CHANNEL_BIT = 0x08;

    Construct::Type_e const m_Field;
    bool const m_WantsSecondChannel;
    bool m_IsSelected = false;
    bool m_IsInTextMode = false;
    // Declared before the renderer and the track, so that it is destroyed after them.
    std::unique_ptr<ASS_Library, FreeAss<ass_library_done>> m_Library{ass_library_init()};
    std::unique_ptr<ASS_Renderer, FreeAss<ass_renderer_done>> m_Renderer;
    std::unique_ptr<ASS_Track, FreeAss<ass_free_track>> m_Track;
};

} // namespace

std::unique_ptr<SubtitleDecoder> MakeCaptionDecoder(SubtitleOverlayInfo_t const& settings)
{
    // Settings count from 1: 3 becomes 2, the first channel of field 2. Values out of range select
    // CC1.
    uint64_t const channel = settings.pluginValue3;
    return std::make_unique<CaptionDecoder>(channel >= 1 && channel <= 4 ? channel - 1 : 0, settings.pluginText);
}

} // namespace Vyr::Libav
