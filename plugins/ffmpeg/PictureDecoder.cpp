#include "PictureDecoder.h"

#include "common/libav/PictureFrames.h"

#include <vyr/foundation/stats/Math.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace Vyr::Libav {
namespace {

constexpr uint64_t MAX_THREADS = 32;
/// Well above the units that threads and reordering hold back together, also when each is a field.
constexpr size_t LABEL_COUNT = 256;
/// The largest picture of any level of H.264 and H.265, with room for padding; bounds what a stream can allocate.
constexpr int64_t MAX_PIXELS = int64_t{8192 + 128} * (4352 + 128);

/// The nearest format that a picture can have.
AVPixelFormat ChooseFormat(AVPixelFormat decoded)
{
    AVPixFmtDescriptor const* const layout = av_pix_fmt_desc_get(decoded);
    if (layout == nullptr || FromLibav(decoded) != PictureInfo_t::PixelFormat_e::None)
        return decoded;
    bool const isDeep = layout->comp[0].depth > 8;
    if (layout->nb_components < 3 || layout->log2_chroma_h != 0)
        return isDeep ? AV_PIX_FMT_YUV420P10 : AV_PIX_FMT_YUV420P;
    if (isDeep)
        return AV_PIX_FMT_YUV422P10;
    return layout->log2_chroma_w != 0 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV444P;
}

} // namespace

PictureDecoder::PictureDecoder(char const* name, Outputs_t outputs)
    : m_Name(name), m_Outputs(std::move(outputs)), m_Labels(LABEL_COUNT)
{}

void PictureDecoder::Configure(VideoDecoder::Config_t const& config)
{
    Drain();
    m_Config = config;
    m_Started = false;
}

void PictureDecoder::PutAu(VideoAccessUnit const& unit)
{
    Decode(unit.GetData(), MakeLabel(unit));
}

PictureDecoder::Label_t PictureDecoder::MakeLabel(VideoAccessUnit const& unit)
{
    return {unit.GetPts(), ConvertCodecInfoToPictureInfo(unit.GetCodecInfo())};
}

void PictureDecoder::Decode(std::span<unsigned char const> bytes, Label_t const& label)
{
    if (!std::exchange(m_Started, true))
        Open();
    m_Labels[static_cast<size_t>(++m_Serial) % LABEL_COUNT] = label;
    if (!m_Decoder.Decode(bytes, m_Serial))
        m_Outputs.droppedFrame();
}

void PictureDecoder::Open()
{
    CodecContextPtr context = MakeDecoderContext(m_Name);
    if (context) {
        context->thread_count = static_cast<int>(std::min(m_Config.decoderParam, MAX_THREADS));
        context->thread_type = m_Config.decoderFlag != 0 ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        context->max_pixels = MAX_PIXELS;
        // Otherwise a left edge is cropped only as far as the planes stay aligned.
        context->flags |= AV_CODEC_FLAG_UNALIGNED;
    }
    m_Decoder.Open(std::move(context));
}

void PictureDecoder::ReceiveFrame(FramePtr frame)
{
    // A picture that the decoder made up, or held for very long, has no label of its own and so no time.
    int64_t const serial = frame->pts;
    bool const isLabelled = serial > 0 && serial <= m_Serial && m_Serial - serial < int64_t{LABEL_COUNT};
    Label_t const& label = m_Labels[static_cast<size_t>(isLabelled ? serial : m_Serial) % LABEL_COUNT];

    std::shared_ptr<PictureInfo_t> info = Describe(*frame, label.sequence);
    ReportDelay(*info);
    AVPixelFormat const format = ChooseFormat(static_cast<AVPixelFormat>(frame->format));
    frame = m_Converter.Convert(std::move(frame), format);
    if (frame)
        ReceivePicture(WrapFrame(std::move(frame), std::move(info), isLabelled ? label.pts : Pcr()), label, serial);
    else
        m_Outputs.droppedFrame();
}

void PictureDecoder::ReceivePicture(Picture const& picture, Label_t const&, int64_t)
{
    m_Outputs.picture(picture);
}

std::shared_ptr<PictureInfo_t> PictureDecoder::Describe(AVFrame const& frame, PictureInfo_t const& sequence)
{
    AVCodecContext const& context = m_Decoder.GetContext();
    auto info = std::make_shared<PictureInfo_t>(sequence);

    if (info->frameRateNumerator == 0 || info->frameRateDenominator == 0) {
        bool const isKnown = context.framerate.num > 0 && context.framerate.den > 0;
        info->frameRateNumerator = isKnown ? static_cast<uint64_t>(context.framerate.num) : 0;
        info->frameRateDenominator = isKnown ? static_cast<uint64_t>(context.framerate.den) : 1;
    }

    AVRational const sample = frame.sample_aspect_ratio;
    bool const hasSampleAspect = sample.num > 0 && sample.den > 0;
    if (hasSampleAspect || info->aspectNumerator == 0 || info->aspectDenominator == 0) {
        info->aspectNumerator = static_cast<uint64_t>(int64_t{frame.width} * (hasSampleAspect ? sample.num : 1));
        info->aspectDenominator = static_cast<uint64_t>(int64_t{frame.height} * (hasSampleAspect ? sample.den : 1));
        Math::ReduceFraction(info->aspectNumerator, info->aspectDenominator);
    }

    // Only MPEG-2 gives every frame of an interlaced sequence a field order. Elsewhere a frame that has none goes on
    // where the one before it ended.
    bool const tellsOrder = context.codec_id == AV_CODEC_ID_MPEG2VIDEO || frame.interlaced_frame ||
                            frame.top_field_first || frame.repeat_pict != 0;
    bool const isInterlaced = info->scanType == PictureInfo_t::ScanType_e::Interlaced;
    info->fieldOrder = !isInterlaced || (tellsOrder ? frame.top_field_first != 0 : m_TopFieldIsNext);
    info->repeatFirstField = frame.repeat_pict != 0;
    m_TopFieldIsNext = info->fieldOrder != (frame.repeat_pict % 2 != 0);
    return info;
}

void PictureDecoder::ReportDelay(PictureInfo_t const& info)
{
    if (info.frameRateNumerator == 0)
        return;
    AVCodecContext const& context = m_Decoder.GetContext();
    int const frames =
        context.has_b_frames + (context.active_thread_type & FF_THREAD_FRAME ? context.thread_count - 1 : 0);
    Pcr const delay(Math::Scale(static_cast<uint64_t>(frames) * Pcr::CLOCK_FREQUENCY, info.frameRateDenominator,
                                info.frameRateNumerator));
    if (std::exchange(m_Delay, delay) != delay)
        m_Outputs.delay(delay);
}

} // namespace Vyr::Libav
