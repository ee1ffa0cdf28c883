/*
 * Groups E-AC-3 and AC-3 frames into time slices, each an independent frame plus the dependent
 * frames behind it, and derives the audio format from them. The end of a slice shows only when the
 * next independent header arrives, so OnHeader sends the slice under way before OnFrame starts a
 * new one. Draining, refusals and losses send it too. m_Slice, m_Offsets and m_SlicePts describe
 * that slice together and have to change together.
 */
#include <vyr/es/audio/Eac3.h>

#include <qen/Log.h>

#include <algorithm>
#include <utility>

namespace Vyr {
namespace {

constexpr size_t HEADER_SIZE = 6;
// Bounds a slice that keeps growing by dependent frames.
constexpr size_t MAX_SLICE_SIZE = 2 * Eac3Frame::MAX_FRAME_SIZE;

/// A/52, E.1.3.1.1: type 2 is an independent stream too, one converted from AC-3.
bool IsIndependent(Eac3Frame const& frame)
{
    return frame.GetStrmtyp() == 0 || frame.GetStrmtyp() == 2;
}

ByteSlice Join(ByteSlice const& first, ByteSlice const& second)
{
    auto joined = ByteSlice(first.size() + second.size());
    std::ranges::copy(second, std::ranges::copy(first, joined.data()).out);
    return joined;
}

} // namespace

Eac3Defragmenter::Eac3Defragmenter() : SyncWordDefragmenter({.value = 0x0B77, .mask = 0xFFFF, .steady = {0x0B, 0x77}})
{}

void Eac3Defragmenter::Drain()
{
    // The base goes first, since it may still deliver frames that belong in the last slice.
    SyncWordDefragmenter::Drain();
    SendCompleteTimeSlice();
}

std::optional<size_t> Eac3Defragmenter::OnHeader(ByteSlice const& header)
{
    if (header.size() < HEADER_SIZE)
        return std::nullopt;
    Eac3Frame const frame(header);
    size_t const size = frame.GetFrameSize();
    if (size <= HEADER_SIZE)
        return 0;

    if (IsIndependent(frame)) {
        SendCompleteTimeSlice();
        return size;
    }
    if (m_Slice.size() + size > MAX_SLICE_SIZE) {
        Qen::MyPrintf("Eac3Defragmenter: Frame too large.");
        return 0;
    }
    // A dependent frame needs an independent one before it; with no slice under way it is refused.
    return m_Slice.empty() ? 0 : size;
}

void Eac3Defragmenter::OnFrame(ByteSlice const& data)
{
    if (m_Slice.empty()) // the PTS goes to a frame that is taken, not to a header that may yet be refused
        m_SlicePts = TakePts();
    // Recorded before the data is appended, so it is the start of the new frame: after a first
    // frame of 1536 bytes the second offset is 1536.
    m_Offsets.push_back(m_Slice.size());
    m_Slice = m_Slice.empty() ? data : Join(m_Slice, data);
}

void Eac3Defragmenter::OnLostFrame(ByteSlice const& header, Pcr const& pts)
{
    Eac3Frame const frame(header);
    // Dependent frames cover the same time as their independent frame, so a lost one does not move
    // the timeline.
    if (IsIndependent(frame))
        SkipTimeline(pts, frame.GetSampleCount(), frame.GetSamplingFrequency());
}

void Eac3Defragmenter::OnRefusal(Refusal_e, size_t)
{
    SendCompleteTimeSlice();
}

void Eac3Defragmenter::OnLoss()
{
    SendCompleteTimeSlice();
}

void Eac3Defragmenter::SendCompleteTimeSlice()
{
    if (m_Slice.empty())
        return;
    // The slice takes its own copy of the offsets, so clearing them afterwards is fine. The PTS is
    // set later, because it depends on the first frame's sample count and rate.
    Eac3TimeSlice slice(std::exchange(m_Slice, {}), m_Offsets, Pcr());
    m_Offsets.clear();

    auto const first = slice.GetFrame(0);
    // Without a rate the slice has no duration. It is dropped, and the timeline is broken rather
    // than continued over the gap.
    if (first.GetSamplingFrequency() == 0) {
        Qen::MyPrintf("EAC3 Defragmenter: Invalid frame.");
        BreakTimeline();
        return;
    }
    slice.SetPts(ContinueTimeline(m_SlicePts, first.GetSampleCount(), first.GetSamplingFrequency()));
    Publish(slice);
}

void Eac3DataExtractor::PutAu(AccessUnit const& unit)
{
    auto const* slice = dynamic_cast<Eac3TimeSlice const*>(&unit);
    if (!slice) {
        Qen::MyPrintf("Access unit not Eac3.");
        return;
    }
    if (slice->GetFrameCount() == 0) {
        Qen::MyPrintf("Eac3DataExtractor::PutTimeSlice received empty time slice");
        return;
    }
    AudioCodecInfo_t info;
    ExtractDataFromTimeSlice(*slice, info);
    UpdateInfo(info);
    // The first frame alone gives the duration; adding the dependent frames would count the same
    // time twice.
    uint64_t const samples = slice->GetFrame(0).GetSampleCount();
    MeasureBitrate(unit.GetSize(), samples);
    Publish(unit, samples);
}

void Eac3DataExtractor::ExtractDataFromTimeSlice(Eac3TimeSlice const& slice, AudioCodecInfo_t& info) const
{
    using enum AudioCodecInfo_t::ChannelConfig_e;
    constexpr AudioCodecInfo_t::ChannelConfig_e LAYOUT_BY_ACMOD[] = {
        DualMono, Mono, Stereo, Front3, Front2Rear1, Front3Rear1, Front2Rear2, Front3Rear2};
    constexpr uint16_t CHANMAP_LRS_RRS = 0x0200;
    constexpr uint16_t CHANMAP_CS = 0x0100;

    auto const first = slice.GetFrame(0);
    info.sampleRate = first.GetSamplingFrequency();
    info.channelConfig = LAYOUT_BY_ACMOD[first.GetAcmod()];
    // Only a 3/2 base layout is extended by the next frame's channel map.
    if (info.channelConfig != Front3Rear2)
        return;
    uint16_t const chanmap = slice.GetFrame(1).GetChanmap();
    // The rear pair is tested before the single rear centre, so a map of 0x0300 gives Front3Rear4.
    if (chanmap & CHANMAP_LRS_RRS)
        info.channelConfig = Front3Rear4;
    else if (chanmap & CHANMAP_CS)
        info.channelConfig = Front3Rear3;
}

} // namespace Vyr
