/*
 * Splits an MPEG audio stream into frames, computes their length and duration from the four header
 * bytes, and reports the format. The LAYERS table, indexed by the raw ID and layer bits, supplies
 * the samples, slot size and bitrates that the frame methods calculate with. The defragmenter
 * takes frame lengths from it through Mpeg2AudioFrame and stamps each frame with a PTS on a
 * continuous timeline. Reset only clears m_InSync; the restart itself happens in the next
 * PutFragment.
 */
#include <vyr/es/audio/Mpeg2Audio.h>

#include "es/core/HeaderField.h"

#include <algorithm>
#include <iterator>

namespace Vyr {
namespace {

using MpegLayer_e = AudioCodecInfo_t::MpegLayer_e;

// What the length and duration of a frame depend on, for one ID and layer.
struct Layer_t {
    MpegLayer_e name;
    uint32_t samples;
    // Unit in bytes in which the frame length and its padding are counted: 4 in Layer I, 1 in the
    // others.
    uint32_t slotSize;
    // Index 0 means free format and holds 0. Index 15 is forbidden and has no entry, so check the
    // field before indexing.
    uint16_t kbitRates[15]; ///< By bitrate_index.
};

/// By ID and by the layer field.
constexpr Layer_t LAYERS[2][4] = {
    {
        {MpegLayer_e::None, 0, 1, {}},
        {MpegLayer_e::Mpeg2Layer3, 576, 1, {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {MpegLayer_e::Mpeg2Layer2, 1152, 1, {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {MpegLayer_e::Mpeg2Layer1, 384, 4, {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}},
    },
    {
        {MpegLayer_e::None, 0, 1, {}},
        {MpegLayer_e::Mpeg1Layer3, 1152, 1, {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {MpegLayer_e::Mpeg1Layer2, 1152, 1, {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
        {MpegLayer_e::Mpeg1Layer1, 384, 4, {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
    },
};

Layer_t const& GetLayer(Mpeg2AudioFrame const& frame)
{
    // The raw layer field counts backwards: 1 is Layer III and 3 is Layer I. Both fields are too
    // narrow to leave the table.
    return LAYERS[frame.GetId()][frame.GetLayerIndex()];
}

} // namespace

unsigned Mpeg2AudioFrame::GetId() const
{
    return HeaderField(*this, 12, 1);
}

unsigned Mpeg2AudioFrame::GetLayerIndex() const
{
    return HeaderField(*this, 13, 2);
}

unsigned Mpeg2AudioFrame::GetBitrateField() const
{
    return HeaderField(*this, 16, 4);
}

unsigned Mpeg2AudioFrame::GetSamplingFrequencyField() const
{
    return HeaderField(*this, 20, 2);
}

unsigned Mpeg2AudioFrame::GetModeIndex() const
{
    return HeaderField(*this, 24, 2);
}

unsigned Mpeg2AudioFrame::GetEmphasisIndex() const
{
    return HeaderField(*this, 30, 2);
}

unsigned Mpeg2AudioFrame::GetBitrateIndex() const
{
    auto const& layer = GetLayer(*this);
    // A reserved layer or the forbidden bitrate field 15 gives the last table position.
    if (layer.name == MpegLayer_e::None || GetBitrateField() >= std::size(layer.kbitRates))
        return std::size(BITRATE_TABLE) - 1;
    uint32_t const bitrate = layer.kbitRates[GetBitrateField()] * 1000U;
    // The same field means different rates per layer, so the rate is looked up by value: field 8
    // is 128000 in MPEG-1 Layer II but 256000 in Layer I.
    return static_cast<unsigned>(std::ranges::find(BITRATE_TABLE, bitrate) - BITRATE_TABLE);
}

unsigned Mpeg2AudioFrame::GetSamplingFrequencyIndex() const
{
    // Maps the raw field to a table shared by both IDs: positions 0 to 2 belong to ID 1, 3 to 5 to
    // ID 0, and the reserved field 3 gives 6 for either.
    constexpr unsigned POSITIONS[2][4] = {{4, 3, 5, 6}, {1, 0, 2, 6}};
    return POSITIONS[GetId()][GetSamplingFrequencyField()];
}

uint32_t Mpeg2AudioFrame::GetSampleCount() const
{
    return GetLayer(*this).samples;
}

uint32_t Mpeg2AudioFrame::GetFrameLength() const
{
    uint32_t const bitrate = GetBitrate();
    uint32_t const sampleRate = GetSamplingFrequency();
    // Also prevents the division by zero below.
    if (bitrate == 0 || sampleRate == 0)
        return 0;
    auto const& layer = GetLayer(*this);
    uint32_t const paddingBit = HeaderField(*this, 22, 1);
    return (layer.samples / (8 * layer.slotSize) * bitrate / sampleRate + paddingBit) * layer.slotSize;
}

Mpeg2AudioDefragmenter::Mpeg2AudioDefragmenter()
    : SyncWordDefragmenter({.value = 0xFFF0, .mask = 0xFFF0, .steady = {0xFF, 0xFF, 0x0C}}) // ID, layer, rate
{}

void Mpeg2AudioDefragmenter::PutFragment(Fragment const& fragment)
{
    // The exchange makes only the first fragment after a start-over restart, and it does so before
    // that fragment is added.
    if (!m_InSync.exchange(true))
        Restart();
    SyncWordDefragmenter::PutFragment(fragment);
}

void Mpeg2AudioDefragmenter::Drain()
{
    if (m_InSync) // otherwise what is held goes at the next fragment
        SyncWordDefragmenter::Drain();
}

void Mpeg2AudioDefragmenter::Reset(bool startOver)
{
    if (startOver)
        m_InSync = false;
}

std::optional<size_t> Mpeg2AudioDefragmenter::OnHeader(ByteSlice const& header)
{
    constexpr size_t HEADER_SIZE = 4;
    if (header.size() < HEADER_SIZE)
        return std::nullopt;
    return Mpeg2AudioFrame(header, Pcr()).GetFrameLength();
}

void Mpeg2AudioDefragmenter::OnFrame(ByteSlice const& data)
{
    Mpeg2AudioFrame frame(data, Pcr());
    // The frame is built with an empty PTS first, because the timeline needs its sample count and
    // rate.
    frame.SetPts(ContinueTimeline(TakePts(), frame.GetSampleCount(), frame.GetSamplingFrequency()));
    Publish(frame);
}

void Mpeg2AudioDefragmenter::OnLostFrame(ByteSlice const& header, Pcr const& pts)
{
    Mpeg2AudioFrame const frame(header, Pcr());
    SkipTimeline(pts, frame.GetSampleCount(), frame.GetSamplingFrequency());
}

void Mpeg2AudioDataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* frame = dynamic_cast<Mpeg2AudioFrame const*>(&unit);
    if (!frame)
        return;
    // A frame without a valid rate leaves the info and bitrate as they were, but is still
    // published.
    if (AudioCodecInfo_t info; ExtractDataFromFrame(*frame, info)) {
        UpdateInfo(info);
        MeasureBitrate(unit.GetSize(), frame->GetSampleCount());
    }
    Publish(unit, frame->GetSampleCount());
}

bool Mpeg2AudioDataExtractor::ExtractDataFromFrame(Mpeg2AudioFrame const& frame, AudioCodecInfo_t& info) const
{
    using enum AudioCodecInfo_t::ChannelConfig_e;
    // By the mode field; 1 is joint stereo, which counts as plain stereo.
    constexpr AudioCodecInfo_t::ChannelConfig_e LAYOUT_BY_MODE[] = {Stereo, Stereo, DualMono, Mono};

    info.channelConfig = LAYOUT_BY_MODE[frame.GetModeIndex()];
    info.sampleRate = frame.GetSamplingFrequency();
    if (info.sampleRate == 0)
        return false;
    info.mpegLayer = GetLayer(frame).name;
    return true;
}

} // namespace Vyr
