/*
 * Adapts four libav video decoders to the product interfaces of the plug-in system and registers
 * them under the plug-in's name. A product owns one decoder, forwards its calls to it and gets
 * pictures, delays and dropped frames back through three callbacks. HEVC and MPEG-2 use the shared
 * base class as it is. H.264 corrects the scan type before decoding, and JPEG 2000 splits a unit
 * into codestreams on the way in and joins decoded fields on the way out.
 */
#include "Codecs.h"
#include "PictureDecoder.h"

#include <vyr/es/avc/AvcAu.h>
#include <vyr/es/avc/AvcSyntax.h>
#include <vyr/es/jpeg2000/Jpeg2000Au.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <cstring>
#include <optional>

namespace Vyr::Libav {
namespace {

using Scan = PictureInfo_t::ScanType_e;

struct HevcPictureDecoder final : PictureDecoder {
    explicit HevcPictureDecoder(Outputs_t outputs) : PictureDecoder("hevc", std::move(outputs)) {}
};

struct Mpeg2PictureDecoder final : PictureDecoder {
    explicit Mpeg2PictureDecoder(Outputs_t outputs) : PictureDecoder("mpeg2video", std::move(outputs)) {}
};

/// A unit's parameters tell how that one picture was coded, which an adaptive encoder changes all the time. The scan
/// type is therefore taken from the SPS.
class AvcPictureDecoder final : public PictureDecoder {
public:
    explicit AvcPictureDecoder(Outputs_t outputs) : PictureDecoder("h264", std::move(outputs)) {}

    void PutAu(VideoAccessUnit const& unit) override
    {
        // The cut bounds the search for an SPS. One that lies beyond it goes unnoticed, and the
        // scan type found earlier stays in force.
        constexpr size_t HEADERS_SIZE = 2048;
        AvcNal nal;
        AvcSps_t sps;
        if (AvcAu(unit.GetData().Sub(0, HEADERS_SIZE), {}, {}).GetNalByType(AvcNal::UnitType_e::Sps, nal) &&
            sps.Parse(nal))
            m_Scan = sps.frameMbsOnlyFlag ? Scan::Progressive : Scan::Interlaced;

        Label_t label = MakeLabel(unit);
        // Units without an SPS keep the scan type of the last one parsed. Until a first SPS has
        // been parsed, the label's own value stands.
        label.sequence.scanType = m_Scan.value_or(label.sequence.scanType);
        Decode(unit.GetData(), label);
    }

private:
    std::optional<Scan> m_Scan;
};

/// Decodes the codestreams behind a unit's header, and weaves two of them into a frame.
class Jpeg2000PictureDecoder final : public PictureDecoder {
public:
    explicit Jpeg2000PictureDecoder(Outputs_t outputs) : PictureDecoder("jpeg2000", std::move(outputs)) {}

    void PutAu(VideoAccessUnit const& unit) override
    {
        constexpr uint8_t TOP_FIELD_STORED_SECOND = 6; // ITU-T H.222.0, S.3

        Label_t label = MakeLabel(unit);
        Jpeg2000Au const headed(unit.GetData(), unit.GetPts());
        std::vector<ByteSlice> codeStreams;
        if (Jpeg2000Au::ElementaryStreamBox_t box; headed.ParseElsmBox(box)) {
            codeStreams = headed.GetCodeStreams(box);
            // Zero means a single codestream that starts straight after the header, so the list
            // taken from the box is replaced.
            if (box.auf1 == 0)
                codeStreams = {headed.GetCodeStreamData(box.headerLength)};
            label.sequence.fieldOrder = box.fieldOrder != TOP_FIELD_STORED_SECOND;
        } else if (headed.HasIntopixHeader()) {
            codeStreams = headed.ScanForCodeStreams();
        }

        // ReceivePicture pairs the two fields by consecutive serials, so nothing else may be
        // decoded between these two calls.
        if (codeStreams.size() == 2) {
            label.content = Content_e::FirstField;
            Decode(codeStreams[0], label);
            label.content = Content_e::SecondField;
            Decode(codeStreams[1], label);
        } else if (codeStreams.size() == 1 && label.sequence.scanType != Scan::Interlaced) {
            // A lone codestream is a whole frame only if the scan is not interlaced. In an
            // interlaced sequence it would be half a frame, and takes the branch below.
            Decode(codeStreams[0], label);
        } else {
            Decode({}, label); // counts as dropped
        }
    }

private:
    // Passes whole frames on at once, but holds a first field back until its second arrives. The
    // second must have the next serial and an equal description: after a first field with serial
    // 7, only a second field with serial 8 is woven. Otherwise neither field is published.
    void ReceivePicture(Picture const& picture, Label_t const& label, int64_t serial) override
    {
        // Whatever arrives next uses the held field up or discards it, so a stale field cannot be
        // paired later.
        Picture const first = std::exchange(m_FirstField, {});
        if (label.content == Content_e::Frame) {
            PictureDecoder::ReceivePicture(picture, label, serial);
        } else if (label.content == Content_e::FirstField) {
            m_FirstField = picture;
            m_FirstFieldSerial = serial;
        } else if (serial == m_FirstFieldSerial + 1 && *first.GetInfo() == *picture.GetInfo()) {
            PictureDecoder::ReceivePicture(Weave(first, picture, label.sequence.fieldOrder), label, serial);
        }
    }

    static Picture Weave(Picture const& first, Picture const& second, bool topFieldFirst)
    {
        auto const info = std::make_shared<PictureInfo_t>(*first.GetInfo());
        info->height *= 2;
        info->scanType = Scan::Interlaced;
        info->fieldOrder = topFieldFirst;
        Picture const frame(info, first.GetPts(), true);
        Picture const* const fields[] = {topFieldFirst ? &first : &second, topFieldFirst ? &second : &first};

        for (Picture::Channel_e const channel : Picture::CHANNELS) {
            ByteSlice const plane = frame.GetChannel(channel);
            uint64_t const lineSize = frame.GetChannelLineSize(channel);
            uint64_t const fieldLines = first.GetChannelHeight(channel);
            if (fieldLines == 0 || lineSize == 0) {
                // A plane without lines is zeroed. Skipping the copy also keeps the unsigned
                // fieldLines - 1 below from wrapping round.
                std::fill(plane.begin(), plane.end(), 0);
                continue;
            }
            // 4:2:0 fields of odd height lack the frame's last chroma line.
            for (uint64_t line = 0; line < frame.GetChannelHeight(channel); ++line) {
                Picture const& field = *fields[line % 2];
                uint64_t const offset = std::min(line / 2, fieldLines - 1) * field.GetChannelLineSize(channel);
                std::memcpy(&plane[line * lineSize], &field.GetChannel(channel)[offset], lineSize);
            }
        }
        return frame;
    }

    Picture m_FirstField;
    int64_t m_FirstFieldSerial = 0;
};

template <typename Product, typename Implementation>
class PictureDecoderProduct final : public Product {
public:
    void Configure(VideoDecoder::Config_t const& config) override { m_Decoder.Configure(config); }
    void PutAu(VideoAccessUnit const& unit) override { m_Decoder.PutAu(unit); }
    void Drain() override { m_Decoder.Drain(); }
    /// There is no queue to wait for.
    void AllowInputBlocking(bool) override {}

private:
    using Self = PictureDecoderProduct;

    // The order is that of pictures, delays and dropped frames. The callbacks hold this object's
    // address, so it must stay where it was built.
    Implementation m_Decoder{{{this, &Self::Publish}, {this, &Self::PublishDelay}, {this, &Self::PublishDroppedFrame}}};
};

template <typename Product, typename Implementation>
void Register(char const* pluginName)
{
    RegisterPluginProduct<Product, PictureDecoderProduct<Product, Implementation>>(pluginName);
}

} // namespace

void RegisterVideoDecoders(char const* pluginName)
{
    Register<HevcDecoder, HevcPictureDecoder>(pluginName);
    Register<AvcDecoder, AvcPictureDecoder>(pluginName);
    Register<Mpeg2VideoDecoder, Mpeg2PictureDecoder>(pluginName);
    Register<Jpeg2000Decoder, Jpeg2000PictureDecoder>(pluginName);
}

} // namespace Vyr::Libav
