#pragma once

#include "FormatConverter.h"
#include "common/libav/Codec.h"

#include <vyr/media/codec/VideoDecoder.h>

#include <vector>

namespace Vyr::Libav {

/// Decodes pictures with one of libav's decoders, which opens with the first unit. It delivers inside PutAu and Drain,
/// each picture with a description of its own.
class PictureDecoder {
public:
    struct Outputs_t {
        VideoDecoder::Listener picture;
        VideoDecoder::DelayListener delay;
        VideoDecoder::DroppedFrameListener droppedFrame;
    };

    PictureDecoder(char const* name, Outputs_t outputs);
    virtual ~PictureDecoder() = default;

    void Configure(VideoDecoder::Config_t const& config);
    virtual void PutAu(VideoAccessUnit const& unit);
    void Drain() { m_Decoder.Drain(); }

protected:
    enum class Content_e { Frame, FirstField, SecondField };

    /// What goes with coded bytes until their picture comes out.
    struct Label_t {
        Pcr pts;
        PictureInfo_t sequence;
        Content_e content = Content_e::Frame;
    };

    static Label_t MakeLabel(VideoAccessUnit const& unit);
    void Decode(std::span<unsigned char const> bytes, Label_t const& label);
    /// Takes each picture in display order, and delivers it.
    virtual void ReceivePicture(Picture const& picture, Label_t const& label, int64_t serial);

private:
    void Open();
    void ReceiveFrame(FramePtr frame);
    std::shared_ptr<PictureInfo_t> Describe(AVFrame const& frame, PictureInfo_t const& sequence);
    void ReportDelay(PictureInfo_t const& info);

    char const* m_Name;
    Outputs_t m_Outputs;
    VideoDecoder::Config_t m_Config;
    bool m_Started = false;
    std::vector<Label_t> m_Labels; ///< A ring, indexed by the serial number that passes through libav as the pts.
    int64_t m_Serial = 0;
    bool m_TopFieldIsNext = true;
    Pcr m_Delay;
    FormatConverter m_Converter;
    Decoder m_Decoder{{this, &PictureDecoder::ReceiveFrame}};
};

} // namespace Vyr::Libav
