#include "common/libav/SoundEncoder.h"

#include "common/libav/SoundFrames.h"

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>

#include <algorithm>
#include <cmath>

namespace Vyr::Libav {
namespace {

AudioCodecInfo_t::ChannelConfig_e DescribeChannels(uint64_t mask)
{
    using enum AudioCodecInfo_t::ChannelConfig_e;
    switch (mask & ~AV_CH_LOW_FREQUENCY) {
    case AV_CH_LAYOUT_MONO: return Mono;
    case AV_CH_LAYOUT_STEREO: return Stereo;
    case AV_CH_LAYOUT_SURROUND: return Front3;
    case AV_CH_LAYOUT_2_1: return Front2Rear1;
    case AV_CH_LAYOUT_4POINT0: return Front3Rear1;
    case AV_CH_LAYOUT_2_2: return Front2Rear2;
    case AV_CH_LAYOUT_7POINT0: return Front3Rear4;
    default: return Front3Rear2;
    }
}

/// An encoder refuses a whole frame for one wild sample.
float Tame(float sample)
{
    constexpr float LIMIT = 16;
    return std::isnan(sample) ? 0 : std::clamp(sample, -LIMIT, LIMIT);
}

} // namespace

void SoundEncoder::Configure(Config_t const& config)
{
    Drain();
    m_Config = config;
}

void SoundEncoder::PutSound(Sound const& sound)
{
    if (!sound.IsValid())
        return;
    if (m_Input != sound.GetInfo()) {
        Drain();
        Open(sound.GetInfo());
    }
    if (!m_Encoder.IsOpen())
        return;

    Pcr const pts = sound.GetPts().IsValid() ? sound.GetPts() : m_NextInputPts;
    m_NextInputPts = AdvancePts(pts, sound.GetSampleCount(), sound.GetSampleFrequency());
    auto const frameSize = static_cast<uint64_t>(m_Frame->nb_samples);
    for (uint64_t offset = 0; offset < sound.GetSampleCount();) {
        if (m_Fill == 0) {
            if (!Succeeded(av_frame_make_writable(m_Frame.get()), m_Name))
                return;
            m_FramePts.push_back(AdvancePts(pts, offset, sound.GetSampleFrequency()));
        }
        uint64_t const count = std::min(frameSize - m_Fill, sound.GetSampleCount() - offset);
        Append(sound, offset, count);
        offset += count;
        if (m_Fill == frameSize)
            EncodeFrame();
    }
}

void SoundEncoder::Drain()
{
    if (m_Fill != 0) {
        Append(Sound(), 0, static_cast<uint64_t>(m_Frame->nb_samples) - m_Fill);
        EncodeFrame();
    }
    m_Encoder.Finish();
    m_FramePts.clear();
    m_Input.reset();
}

ByteSlice SoundEncoder::Pack(AVCodecContext const&, AVPacket& packet)
{
    return ByteSlice::CopyOf({packet.data, static_cast<size_t>(packet.size)});
}

void SoundEncoder::Open(SoundInfo_t const& info)
{
    m_Input = info;
    uint64_t channels = ChooseChannels(info.channelConfig);
    if (channels == 0) {
        Qen::MyPrintf("%s: Cannot encode %s", m_Name, GetSoundInfoString(info).c_str());
        return;
    }
    if (m_Config.encoderParam1 == 0 && info.channelConfig == SoundInfo_t::ChannelConfig_e::Front3Rear2)
        channels &= ~AV_CH_LOW_FREQUENCY;

    CodecContextPtr context = MakeEncoderContext(m_Name);
    if (!context)
        return;
    av_channel_layout_from_mask(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = static_cast<int>(info.sampleRate);
    context->time_base = {1, context->sample_rate};
    context->bit_rate = m_Config.bitrate;
    context->cutoff = static_cast<int>(std::min(m_Config.encoderParam6, info.sampleRate / 2));
    Prepare(*context, m_Config);
    if (!m_Encoder.Open(std::move(context)))
        return;

    m_UnitInfo.sampleRate = info.sampleRate;
    m_UnitInfo.channelConfig = DescribeChannels(channels);
    m_Frame = MakeFrame();
    av_channel_layout_from_mask(&m_Frame->ch_layout, channels);
    m_Frame->format = AV_SAMPLE_FMT_FLTP;
    m_Frame->sample_rate = static_cast<int>(info.sampleRate);
    m_Frame->nb_samples = m_Encoder.GetContext().frame_size;
    m_Frame->pts = 0;
    if (!Succeeded(av_frame_get_buffer(m_Frame.get(), 0), m_Name))
        m_Encoder.Close();
}

void SoundEncoder::Append(Sound const& sound, uint64_t offset, uint64_t count)
{
    for (int channel = 0; channel < m_Frame->ch_layout.nb_channels; ++channel) {
        Qen::CSlice<float> source;
        if (int const plane = FindPlane(m_Input->channelConfig, m_Frame->ch_layout, channel); plane >= 0)
            source = sound.GetChannel(static_cast<uint64_t>(plane)).Sub(offset, count);
        float* const target = reinterpret_cast<float*>(m_Frame->extended_data[channel]) + m_Fill;
        std::fill(std::transform(source.begin(), source.end(), target, Tame), target + count, 0.0F);
    }
    m_Fill += count;
}

void SoundEncoder::EncodeFrame()
{
    m_Fill = 0;
    m_Encoder.Encode(*m_Frame);
    m_Frame->pts += m_Frame->nb_samples;
}

void SoundEncoder::ReceivePacket(AVPacket& packet)
{
    AVCodecContext const& context = m_Encoder.GetContext();
    auto const sampleCount = static_cast<uint64_t>(context.frame_size);

    // The codec's delay gives a last packet for which there was no frame.
    Pcr pts = m_NextFramePts;
    if (!m_FramePts.empty()) {
        pts = m_FramePts.front();
        m_FramePts.pop_front();
    }
    m_NextFramePts = AdvancePts(pts, sampleCount, m_UnitInfo.sampleRate);
    if (pts.IsValid())
        pts -= Pcr(
            Math::Scale(static_cast<uint64_t>(context.initial_padding), Pcr::CLOCK_FREQUENCY, m_UnitInfo.sampleRate));

    if (ByteSlice bytes = Pack(context, packet); !bytes.empty())
        Publish(AudioAccessUnit({std::move(bytes), pts, pts}, m_UnitInfo, sampleCount));
}

} // namespace Vyr::Libav
