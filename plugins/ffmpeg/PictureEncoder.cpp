/*
 * Turns pictures into coded access units and keeps their time stamps outside libav. PutPicture
 * converts a picture to the encoder's format and queues its time in m_Times, under a serial number
 * that libav carries as the pts. ReceivePacket gets the coded packets, looks their serials up
 * again with GetTime and publishes the units. A new configuration or input format needs a Drain
 * first, because the packets it releases still use the queued times that Open clears.
 */
#include "PictureEncoder.h"

#include "common/libav/PictureFrames.h"

#include <vyr/foundation/stats/Math.h>

#include <algorithm>
#include <climits>

namespace Vyr::Libav {
namespace {

using Transfer = PictureInfo_t::TransChars_e;

// av_reduce brings the 64-bit fraction into the range of int. A numerator or denominator of 0
// comes out as 0 and so ends at 25/1.
AVRational ChooseFrameRate(PictureInfo_t const& info, AVCodec const& codec)
{
    constexpr AVRational USUAL_RATE{25, 1};
    AVRational rate{};
    av_reduce(&rate.num, &rate.den, static_cast<int64_t>(info.frameRateNumerator),
              static_cast<int64_t>(info.frameRateDenominator), INT_MAX / 2);
    if (rate.num <= 0 || rate.den <= 0)
        rate = USUAL_RATE;
    AVRational const* const supported = codec.supported_framerates;
    return supported != nullptr ? supported[av_find_nearest_q_idx(rate, supported)] : rate;
}

// Relies on the enumerators from Gamma22 to AribB67 lying two below libav's. Except for Bt709,
// other values leave the context as it is.
void DescribeColour(Transfer transfer, AVCodecContext& context)
{
    if (transfer == Transfer::Bt709)
        context.color_trc = AVCOL_TRC_BT709;
    else if (transfer >= Transfer::Gamma22 && transfer <= Transfer::AribB67)
        context.color_trc = static_cast<AVColorTransferCharacteristic>(static_cast<int>(transfer) + 2);
}

VideoAccessUnit::FrameType_e GetFrameType(AVPacket const& packet)
{
    using enum VideoAccessUnit::FrameType_e;
    constexpr size_t PICTURE_TYPE_BYTE = 4;
    size_t size = 0;
    uint8_t const* const stats = av_packet_get_side_data(&packet, AV_PKT_DATA_QUALITY_STATS, &size);
    switch (size > PICTURE_TYPE_BYTE ? stats[PICTURE_TYPE_BYTE] : 0) {
    case AV_PICTURE_TYPE_I: return I;
    case AV_PICTURE_TYPE_P: return P;
    case AV_PICTURE_TYPE_B: return B;
    default: return packet.flags & AV_PKT_FLAG_KEY ? I : Unknown;
    }
}

} // namespace

// Pictures already taken are finished under the old configuration. Drain also empties m_Input, so
// the next picture opens the encoder with the new one.
void PictureEncoder::Configure(Config_t const& config)
{
    Drain();
    m_Config = config;
}

void PictureEncoder::PutPicture(Picture const& picture)
{
    FramePtr frame = BorrowFrame(picture);
    if (!frame)
        return;
    // An empty m_Input differs from every description. After a failed Open it is set, so pictures
    // of the same kind are dropped without another attempt.
    if (m_Input != *picture.GetInfo()) {
        Drain();
        Open(*picture.GetInfo(), *frame);
    }
    if (!m_Encoder.IsOpen())
        return;
    AVCodecContext const& context = m_Encoder.GetContext();
    frame = m_Converter.Convert(std::move(frame), context.pix_fmt);
    if (!frame)
        return;

    Pcr const pts = picture.GetPts().IsValid() ? picture.GetPts() : m_NextPts;
    m_NextPts = pts.IsValid() ? pts + GetDuration(1) : Pcr();
    // Computed before the push, so that serial and index agree: with m_FirstSerial 3 and two times
    // queued, this picture is serial 5.
    frame->pts = m_FirstSerial + std::ssize(m_Times);
    m_Times.push_back(pts);
    frame->quality = context.global_quality;
    AttachCaptions(*frame, pts);
    m_Encoder.Encode(*frame);
}

void PictureEncoder::Drain()
{
    m_Encoder.Finish();
    m_Input.reset();
}

void PictureEncoder::Open(PictureInfo_t const& info, AVFrame const& frame)
{
    m_Input = info;
    m_Times.clear();
    m_FirstSerial = 0;
    m_DelayReported = false;

    CodecContextPtr context = MakeEncoderContext(m_Codec.name);
    if (!context)
        return;
    context->width = frame.width;
    context->height = frame.height;
    context->pix_fmt =
        avcodec_find_best_pix_fmt_of_list(m_Codec.formats, static_cast<AVPixelFormat>(frame.format), 0, nullptr);
    context->sample_aspect_ratio = frame.sample_aspect_ratio;
    context->framerate = ChooseFrameRate(info, *context->codec);
    // One tick for each picture, so that the serial numbers are valid time stamps.
    context->time_base = av_inv_q(context->framerate);
    if (frame.interlaced_frame)
        context->field_order = frame.top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
    DescribeColour(info.transferCharacteristic, *context);
    m_Codec.prepare(*context, m_Config);

    m_UnitInfo.aspectNumerator = info.aspectNumerator;
    m_UnitInfo.aspectDenominator = info.aspectDenominator;
    m_UnitInfo.pictureStructure = VideoCodecInfo_t::PictureStructure_e::Frame;
    m_UnitInfo.picture = info;
    // Units name the format that is coded, which can differ from the input's.
    m_UnitInfo.picture.pixelFormat = {FromLibav(context->pix_fmt)};
    m_Encoder.Open(std::move(context));
}

void PictureEncoder::AttachCaptions(AVFrame& frame, Pcr const& pts)
{
    std::vector<unsigned char> const bytes = m_Captions.Take(pts);
    if (bytes.empty())
        return;
    if (AVFrameSideData* const side = av_frame_new_side_data(&frame, AV_FRAME_DATA_A53_CC, bytes.size()))
        std::ranges::copy(bytes, side->data);
}

void PictureEncoder::ReceivePacket(AVPacket& packet)
{
    // Nothing has left the queue before the first packet, so if three pictures are in by then, the
    // delay is two.
    if (!std::exchange(m_DelayReported, true))
        m_DelayListeners(GetDuration(std::ssize(m_Times) - 1));

    int64_t const decodeSerial = packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
    ByteSlice bytes = ByteSlice::CopyOf({packet.data, static_cast<size_t>(packet.size)});
    VideoAccessUnit unit({std::move(bytes), GetTime(packet.pts), GetTime(decodeSerial)}, m_UnitInfo);
    unit.SetFrameType(GetFrameType(packet));
    // Later packets decode no earlier than this one, so older times are done with. One entry
    // stays, because GetTime reads the front.
    for (; m_FirstSerial < decodeSerial && m_Times.size() > 1; ++m_FirstSerial)
        m_Times.pop_front();
    Publish(unit);
}

Pcr PictureEncoder::GetDuration(int64_t pictureCount) const
{
    constexpr AVRational CLOCK{1, Pcr::CLOCK_FREQUENCY};
    return Pcr(static_cast<uint64_t>(av_rescale_q(pictureCount, m_Encoder.GetContext().time_base, CLOCK)));
}

// With m_FirstSerial 0, serial -2 gives the front time less two picture durations. A serial beyond
// the queue gives an invalid time.
Pcr PictureEncoder::GetTime(int64_t serial) const
{
    int64_t const index = serial - m_FirstSerial;
    if (index >= 0)
        return index < std::ssize(m_Times) ? m_Times[static_cast<size_t>(index)] : Pcr();
    // With B pictures, decoding begins before the first picture is shown.
    return m_Times.front().IsValid() ? m_Times.front() - GetDuration(-index) : Pcr();
}

} // namespace Vyr::Libav
