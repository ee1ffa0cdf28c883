#pragma once

#include <vyr/es/core/Defragmenter.h>
#include <vyr/es/core/VideoDataExtractor.h>
#include <vyr/media/codec/PendingConfig.h>
#include <vyr/media/codec/VideoDecoder.h>

#include <memory>

namespace Vyr {

/// Turns a video elementary stream into pictures, with a defragmenter, a data extractor and a plug-in's decoder.
/// Without a codec, or without its plug-in, input is dropped.
///
/// Configure may be called from any thread and from a subscriber; the rest from one thread at a time. Bitrates arrive
/// on the shared scheduler's thread; with the supplied plug-in everything else arrives inside the Put calls and Drain.
class VYR_API VideoDecodeChain : Qen::CUncopyable {
public:
    enum class Codec_e : uint32_t { Hevc, Avc, Mpeg2, Jpeg2000, None };

    struct Config_t {
        Codec_e codec = Codec_e::None;
        uint64_t decoderParam = 0; ///< See VideoDecoder::Config_t, also for the next.
        uint8_t decoderFlag = 0;
        uint8_t useHardware = 0; ///< Non-zero asks the plug-in "qsv" for every decoder but JPEG 2000's.

        bool operator==(Config_t const&) const = default;
    };

    using PictureListener = VideoDecoder::Listener;
    using InfoListener = VideoDataExtractor::InfoListener;
    using BitrateListener = VideoDataExtractor::BitrateListener;
    using CcListener = VideoDataExtractor::CcListener;
    using DelayListener = VideoDecoder::DelayListener;
    using DroppedFrameListener = VideoDecoder::DroppedFrameListener;

    VideoDecodeChain() = default;
    /// Discards what the decoder holds.
    ~VideoDecodeChain();

    /// Takes effect at the start of the next Put call. A new configuration rebuilds the chain and discards what it
    /// holds; the one in force drains the decoder.
    void Configure(Config_t config) { m_Requested.Request(config); }

    void PutFragment(Fragment const& fragment);
    /// The unit must be of the codec's own class, such as AvcAu.
    void PutAccessUnit(AccessUnit const& unit);
    /// Delivers the unit that the defragmenter holds, as at the end of the stream, and then what the decoder holds.
    void Drain();
    void AllowInputBlocking(bool allow);

    /// Pictures may be kept, but the decoder still reads their planes: draw on a copy.
    void SubscribePicture(PictureListener const& listener) { m_Pictures.Subscribe(listener); }
    void UnsubscribePicture(PictureListener const& listener) { m_Pictures.Unsubscribe(listener); }
    void SubscribeInfo(InfoListener const& listener) { m_Infos.Subscribe(listener); }
    void UnsubscribeInfo(InfoListener const& listener) { m_Infos.Unsubscribe(listener); }
    void SubscribeBitrate(BitrateListener const& listener) { m_Bitrates.Subscribe(listener); }
    void UnsubscribeBitrate(BitrateListener const& listener) { m_Bitrates.Unsubscribe(listener); }
    /// In coding order, and ahead of their pictures.
    void SubscribeCcPacket(CcListener const& listener) { m_CcPackets.Subscribe(listener); }
    void UnsubscribeCcPacket(CcListener const& listener) { m_CcPackets.Unsubscribe(listener); }
    void SubscribeDelay(DelayListener const& listener) { m_Delays.Subscribe(listener); }
    void UnsubscribeDelay(DelayListener const& listener) { m_Delays.Unsubscribe(listener); }
    void SubscribeDroppedFrames(DroppedFrameListener const& listener) { m_DroppedFrames.Subscribe(listener); }
    void UnsubscribeDroppedFrames(DroppedFrameListener const& listener) { m_DroppedFrames.Unsubscribe(listener); }

private:
    void Reconfigure();
    void SetUpCodec();
    void TearDownCodec();

    void ReceivePicture(Picture const& picture) { m_Pictures(picture); }
    void ReceiveInfo(VideoCodecInfo_t const& info) { m_Infos(info); }
    void ReceiveBitrate(uint64_t bitsPerSecond) { m_Bitrates(bitsPerSecond); }
    void ReceiveCcPacket(CcPacket_t const& packet) { m_CcPackets(packet); }
    void ReceiveDelay(Pcr const& delay) { m_Delays(delay); }
    void ReceiveDroppedFrameNotification() { m_DroppedFrames(); }

    Config_t m_Config;
    PendingConfig<Config_t> m_Requested;
    bool m_AllowInputBlocking = true;

    Qen::CDelegate<void(Picture const&)> m_Pictures;
    Qen::CDelegate<void(VideoCodecInfo_t const&)> m_Infos;
    Qen::CDelegate<void(uint64_t)> m_Bitrates;
    Qen::CDelegate<void(CcPacket_t const&)> m_CcPackets;
    Qen::CDelegate<void(Pcr const&)> m_Delays;
    Qen::CDelegate<void()> m_DroppedFrames;

    // All three or none.
    std::unique_ptr<VideoDefragmenter> m_Defragmenter;
    std::unique_ptr<VideoDataExtractor> m_Extractor;
    std::unique_ptr<VideoDecoder> m_Decoder;
};

} // namespace Vyr
