/*
 * Repacks teletext and DVB subtitle records for libavcodec's bitmap subtitle decoders and places
 * the decoded bitmaps on a canvas. Both classes open their codec in the constructor. After that,
 * Extract turns a record into the bytes that the codec accepts, and Draw tells DrawBitmaps the
 * raster that the bitmaps belong to and the rectangle of the canvas that it maps to.
 */
#include "SubtitleDecoder.h"

#include <vyr/foundation/bits/FieldReader.h>

namespace Vyr::Libav {
namespace {

/// ETSI EN 300 472
class TeletextDecoder final : public SubtitleDecoder {
public:
    explicit TeletextDecoder(uint64_t page)
    {
        // Page 0 means that none was chosen: libzvbi then takes the pages that are flagged as
        // subtitles.
        OpenWith(MakeDecoderContext("libzvbi_teletextdec"),
                 "txt_chop_top=1:txt_top=10:txt_page=" + (page != 0 ? std::to_string(page) : "subtitle"));
    }

    void Draw(SubtitleCanvas& canvas) override
    {
        // The page goes into the safe area.
        SubtitleCanvas::Rect_t const cut = canvas.GetCentreCut();
        int const marginX = cut.width / 20;
        int const marginY = cut.height / 20;
        // A cut of 1440 by 1080 at x = 240 has margins of 72 and 54, so the page fills 1296 by 972
        // at (312, 54).
        DrawBitmaps(canvas, PAGE_WIDTH, PAGE_HEIGHT,
                    {cut.x + marginX, marginY, cut.width - 2 * marginX, cut.height - 2 * marginY});
    }

private:
    /// 41 columns and 25 rows of libzvbi's character cells.
    static constexpr int PAGE_WIDTH = 41 * 12;
    static constexpr int PAGE_HEIGHT = 25 * 10;
    static constexpr uint8_t EBU_DATA = 0x10;
    static constexpr uint8_t NON_SUBTITLE_UNIT = 0x02;
    static constexpr uint8_t SUBTITLE_UNIT = 0x03;
    static constexpr uint8_t STUFFING_UNIT = 0xFF;
    static constexpr uint8_t UNIT_LENGTH = 44;

    // EN 301 775 allows other units, of other sizes. The decoder takes only teletext units that, with a PES header of
    // the size of one, would fill whole transport packets.
    std::vector<unsigned char> Extract(ByteSlice const& record) override
    {
        // Stands in for the record's own identifier, which is read below only to step over it.
        std::vector<unsigned char> bytes{EBU_DATA};
        size_t unitCount = 0;
        FieldReader reader(record);
        reader.U8(); // data_identifier
        while (reader.Ok()) {
            uint8_t const id = reader.U8();
            auto const field = reader.Bytes(reader.U8());
            // Ok() is asked again after the reads, so that a unit that the end of the record cuts
            // short is not copied.
            if (reader.Ok() && (id == NON_SUBTITLE_UNIT || id == SUBTITLE_UNIT) && field.size() == UNIT_LENGTH) {
                bytes.push_back(id);
                bytes.push_back(UNIT_LENGTH);
                bytes.insert(bytes.end(), field.begin(), field.end());
                ++unitCount;
            }
        }
        if (unitCount == 0)
            return {};
        // A unit takes 2 + 44 = 46 bytes. Five units get two of stuffing: 1 + 7 * 46 = 323 bytes,
        // which with a PES header of 45 make 368, the payload of two transport packets.
        for (; unitCount % 4 != 3; ++unitCount) {
            bytes.push_back(STUFFING_UNIT);
            bytes.push_back(UNIT_LENGTH);
            bytes.resize(bytes.size() + UNIT_LENGTH, 0xFF);
        }
        return bytes;
    }
};

/// ETSI EN 300 743
class DvbSubtitleDecoder final : public SubtitleDecoder {
public:
    DvbSubtitleDecoder(uint16_t compositionPage, uint16_t ancillaryPage)
    {
        CodecContextPtr context = MakeDecoderContext("dvbsub");
        if (context && compositionPage != 0) {
            constexpr int SIZE = 4;
            // Libavcodec requires the zeroed padding, and frees extradata with the context, so the
            // memory has to come from its own allocator.
            context->extradata = static_cast<uint8_t*>(av_mallocz(SIZE + AV_INPUT_BUFFER_PADDING_SIZE));
            if (context->extradata == nullptr)
                return;
            context->extradata_size = SIZE;
            // Big-endian, composition page first. Composition page 1 without an ancillary page
            // gives 00 01 00 01. Without a composition page there is no extradata, and substream
            // -1 below makes the codec accept all pages.
            StoreBe16(context->extradata, compositionPage);
            StoreBe16(context->extradata + 2, ancillaryPage != 0 ? ancillaryPage : compositionPage);
        }
        // A region without a CLUT of its own has the standard's default colours, not guessed ones.
        OpenWith(std::move(context),
                 std::string("compute_clut=0:dvb_substream=") + (compositionPage != 0 ? "0" : "-1"));
    }

    void Draw(SubtitleCanvas& canvas) override
    {
        AVCodecContext const& context = GetContext();
        bool const hasDisplayDefinition = context.width > 0 && context.height > 0;
        // A stream without a display definition is made for 720 by 576. The size is looked up at
        // each drawing, because it comes from the stream and not from the settings.
        DrawBitmaps(canvas, hasDisplayDefinition ? context.width : 720, hasDisplayDefinition ? context.height : 576,
                    {0, 0, canvas.GetWidth(), canvas.GetHeight()});
    }

private:
    /// The segments alone, also when the record is a whole PES_data_field.
    std::vector<unsigned char> Extract(ByteSlice const& record) override
    {
        constexpr uint8_t DATA_IDENTIFIER = 0x20;
        // In a whole field, the identifier and the stream id come before the first segment. A bare
        // segment starts with the sync byte 0x0F, so the two cannot be confused.
        ByteSlice const segments = record.Sub(!record.empty() && record[0] == DATA_IDENTIFIER ? 2 : 0);
        return {segments.begin(), segments.end()};
    }
};

} // namespace

std::unique_ptr<SubtitleDecoder> MakeTeletextDecoder(SubtitleOverlayInfo_t const& settings)
{
    return std::make_unique<TeletextDecoder>(settings.pluginValue1);
}

std::unique_ptr<SubtitleDecoder> MakeDvbSubtitleDecoder(SubtitleOverlayInfo_t const& settings)
{
    return std::make_unique<DvbSubtitleDecoder>(settings.pluginValue2, static_cast<uint16_t>(settings.pluginValue4));
}

} // namespace Vyr::Libav
