/*
 * Maps libav's channel layouts onto the loudspeaker layouts of Sound, and wraps a decoded frame as
 * a Sound without copying its samples. A bit set of loudspeakers links the two sides: a channel
 * becomes one bit, a layout is chosen by set inclusion, and a plane's number is the count of lower
 * bits. The table's index is cast to the enumeration, so the two must keep the same order.
 */
#include "common/libav/SoundFrames.h"

#include <bit>
#include <iterator>

namespace Vyr::Libav {
namespace {

/// In the order in which every layout holds its planes.
enum Speaker_e : unsigned { L = 1, R = 2, C = 4, LFE = 8, S = 16, LS = 32, RS = 64, LRS = 128, RRS = 256 };

/// The loudspeakers of each ChannelConfig_e; the layouts of independent pairs have none.
constexpr unsigned LAYOUTS[] = {
    C,
    L | R,
    L | R | C,
    L | R | S,
    L | R | C | S,
    L | R | LS | RS,
    L | R | C | LFE | LS | RS,
    L | R | C | LFE | LS | RS | LRS | RRS,
};

/// 0 for a channel that no layout has a place for, such as a height channel.
unsigned GetSpeaker(AVChannelLayout const& layout, int channel)
{
    // A back pair takes the surround places when there is no side pair, and the rear ones beside
    // it: in 5.1 with back channels the left one is LS, in 7.1 it is LRS.
    bool const hasSides = av_channel_layout_subset(&layout, AV_CH_SIDE_LEFT) != 0;
    bool const hasSurroundPair = hasSides || av_channel_layout_subset(&layout, AV_CH_BACK_LEFT) != 0;
    switch (av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(channel))) {
    case AV_CHAN_FRONT_LEFT: return L;
    case AV_CHAN_FRONT_RIGHT: return R;
    case AV_CHAN_FRONT_CENTER: return C;
    case AV_CHAN_LOW_FREQUENCY: return LFE;
    case AV_CHAN_SIDE_LEFT: return LS;
    case AV_CHAN_SIDE_RIGHT: return RS;
    case AV_CHAN_BACK_LEFT: return hasSides ? LRS : LS;
    case AV_CHAN_BACK_RIGHT: return hasSides ? RRS : RS;
    case AV_CHAN_BACK_CENTER: return hasSurroundPair ? LRS : S;
    case AV_CHAN_FRONT_LEFT_OF_CENTER: return LRS;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER: return RRS;
    default: return 0;
    }
}

SoundInfo_t::ChannelConfig_e ChooseLayout(AVChannelLayout const& layout)
{
    unsigned speakers = 0;
    for (int channel = 0; channel < layout.nb_channels; ++channel)
        speakers |= GetSpeaker(layout, channel);
    if (speakers & S)
        speakers &= ~LFE; // no layout has both
    // The first match wins, so smaller layouts must come first. L, R and LFE fit no entry before
    // index 6, where C, LS and RS stay unfed.
    for (size_t index = 0; index < std::size(LAYOUTS); ++index)
        if ((speakers & ~LAYOUTS[index]) == 0)
            return static_cast<SoundInfo_t::ChannelConfig_e>(index);
    return SoundInfo_t::ChannelConfig_e::Front3Rear4;
}

} // namespace

int FindPlane(SoundInfo_t::ChannelConfig_e config, AVChannelLayout const& layout, int channel)
{
    auto const index = static_cast<size_t>(config);
    unsigned const speakers = index < std::size(LAYOUTS) ? LAYOUTS[index] : 0;
    unsigned const speaker = GetSpeaker(layout, channel);
    // For LS (32) in L, R, LS, RS the lower bits present are L and R, which gives plane 2.
    return speakers & speaker ? std::popcount(speakers & (speaker - 1)) : -1;
}

Sound WrapSoundFrame(FramePtr frame, Pcr const& pts)
{
    if (frame->format != AV_SAMPLE_FMT_FLTP || frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&frame->ch_layout, frame->ch_layout.nb_channels);

    Qen::CSharedPtr<AVFrame> const owner = Share(std::move(frame));
    AVChannelLayout const& layout = owner->ch_layout;
    SoundInfo_t const info{ChooseLayout(layout), static_cast<uint32_t>(owner->sample_rate)};
    auto const sampleCount = static_cast<size_t>(owner->nb_samples);

    std::vector<Qen::CSlice<float>> planes(info.GetChannelCount());
    // When two channels map to one place, the first keeps it.
    for (int channel = 0; channel < layout.nb_channels; ++channel)
        if (int const plane = FindPlane(info.channelConfig, layout, channel); plane >= 0 && planes[plane].empty())
            planes[plane] = {owner.GetRef(), reinterpret_cast<float*>(owner->extended_data[channel]), sampleCount};
    for (Qen::CSlice<float>& plane : planes)
        if (plane.empty())
            plane = Qen::CSlice<float>::Filled(sampleCount, 0.0F);
    return {info, pts, std::move(planes)};
}

} // namespace Vyr::Libav
