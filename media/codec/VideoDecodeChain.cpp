/*
 * Runs the video decoding path from fragments or whole access units to pictures, through a
 * defragmenter, an extractor and a decoder from a plug-in. A requested configuration is taken up
 * at the next input: a different one rebuilds all stages, while an equal one only drains the
 * decoder. The chain also subscribes itself to the side results of the extractor and decoder, such
 * as bitrate, delay and dropped frames. Without a decoder there are no stages, and input is
 * ignored.
 */
#include <vyr/media/codec/VideoDecodeChain.h>

#include "media/codec/Products.h"

#include <vyr/es/avc/AvcDataExtractor.h>
#include <vyr/es/avc/AvcDefragmenter.h>
#include <vyr/es/hevc/HevcDataExtractor.h>
#include <vyr/es/hevc/HevcDefragmenter.h>
#include <vyr/es/jpeg2000/Jpeg2000.h>
#include <vyr/es/mpeg2/Mpeg2VideoDataExtractor.h>
#include <vyr/es/mpeg2/Mpeg2VideoDefragmenter.h>

namespace Vyr {
namespace {

using Stages = DecodeStages_t<VideoDefragmenter, VideoDataExtractor, VideoDecoder>;

Stages MakeStages(VideoDecodeChain::Config_t const& config)
{
    using enum VideoDecodeChain::Codec_e;
    // The hardware choice has no effect on JPEG 2000, which names its plug-in itself.
    char const* const plugin = config.useHardware != 0 ? "qsv" : "ffmpeg";
    switch (config.codec) {
    case Hevc: return Stages::Make<HevcDefragmenter, HevcDataExtractor, HevcDecoder>(plugin, "HEVC decoder");
    case Avc: return Stages::Make<AvcDefragmenter, AvcDataExtractor, AvcDecoder>(plugin, "AVC decoder");
    case Mpeg2:
        return Stages::Make<Mpeg2VideoDefragmenter, Mpeg2VideoDataExtractor, Mpeg2VideoDecoder>(plugin,
                                                                                                "MPEG2 decoder");
    case Jpeg2000:
        return Stages::Make<Jpeg2000Defragmenter, Jpeg2000DataExtractor, Jpeg2000Decoder>("ffmpeg", "JPEG2000 decoder");
    case None: Qen::MyPrintf("Video codec not supported.  Type %d", static_cast<int>(config.codec)); break;
    }
    return {};
}

} // namespace

VideoDecodeChain::~VideoDecodeChain()
{
    TearDownCodec();
}

void VideoDecodeChain::PutFragment(Fragment const& fragment)
{
    // Taken up before the stages are used, so a new configuration already applies to this
    // fragment.
    Reconfigure();
    if (m_Defragmenter)
        m_Defragmenter->PutFragment(fragment);
}

void VideoDecodeChain::PutAccessUnit(AccessUnit const& unit)
{
    Reconfigure();
    if (m_Extractor)
        m_Extractor->PutAu(unit);
}

void VideoDecodeChain::Drain()
{
    // The defragmenter comes before the decoder, so that a unit it gives out now is still decoded
    // and drained with the rest.
    if (m_Defragmenter)
        m_Defragmenter->Drain();
    if (m_Decoder)
        m_Decoder->Drain();
}

void VideoDecodeChain::AllowInputBlocking(bool allow)
{
    // Remembered as well as passed on, because SetUpCodec must give the setting to every decoder
    // made later.
    m_AllowInputBlocking = allow;
    if (m_Decoder)
        m_Decoder->AllowInputBlocking(allow);
}

void VideoDecodeChain::Reconfigure()
{
    std::optional<Config_t> const requested = m_Requested.Take();
    if (!requested)
        return;
    // Repeating a configuration acts as a flush of the decoder, without the cost of new stages.
    if (*requested == m_Config) {
        if (m_Decoder) // the defragmenter keeps its unit
            m_Decoder->Drain();
        return;
    }
    TearDownCodec();
    m_Config = *requested;
    SetUpCodec();
}

void VideoDecodeChain::SetUpCodec()
{
    Stages stages = MakeStages(m_Config);
    m_Defragmenter = std::move(stages.defragmenter);
    m_Extractor = std::move(stages.extractor);
    m_Decoder = std::move(stages.decoder);
    // Stages come all together or not at all, so this one test covers the other two.
    if (!m_Decoder)
        return;

    // Not through PutAccessUnit, which could replace the defragmenter in the middle of its own call.
    m_Defragmenter->Subscribe({m_Extractor.get(), &VideoDataExtractor::PutAu});
    m_Extractor->Subscribe({m_Decoder.get(), &VideoDecoder::PutAu});
    m_Extractor->SubscribeInfo({this, &VideoDecodeChain::ReceiveInfo});
    m_Extractor->SubscribeVideoBitrate({this, &VideoDecodeChain::ReceiveBitrate});
    m_Extractor->SubscribeCcPacket({this, &VideoDecodeChain::ReceiveCcPacket});
    m_Decoder->Subscribe({this, &VideoDecodeChain::ReceivePicture});
    m_Decoder->SubscribeDelay({this, &VideoDecodeChain::ReceiveDelay});
    m_Decoder->SubscribeDroppedFrames({this, &VideoDecodeChain::ReceiveDroppedFrameNotification});
    m_Decoder->AllowInputBlocking(m_AllowInputBlocking);

    // The decoder gets only these two settings; codec and hardware choice have done their work in
    // MakeStages.
    VideoDecoder::Config_t config;
    config.decoderParam = m_Config.decoderParam;
    config.decoderFlag = m_Config.decoderFlag;
    m_Decoder->Configure(config);
}

void VideoDecodeChain::TearDownCodec()
{
    if (!m_Decoder)
        return;
    // The stages that feed the decoder go first, so nothing can reach it any more. Unlike the
    // audio chain, this one unsubscribes before the drain, so the pictures that the drain brings
    // out are not passed on.
    m_Defragmenter.reset();
    m_Extractor.reset();
    m_Decoder->Unsubscribe({this, &VideoDecodeChain::ReceivePicture});
    m_Decoder->UnsubscribeDelay({this, &VideoDecodeChain::ReceiveDelay});
    m_Decoder->UnsubscribeDroppedFrames({this, &VideoDecodeChain::ReceiveDroppedFrameNotification});
    m_Decoder->Drain();
    m_Decoder.reset();
}

} // namespace Vyr
