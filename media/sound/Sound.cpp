/*
 * Holds sound as one plane of float samples per channel, with a format and a start time, and
 * copies, silences, limits and cuts it. Copies of a Sound share their samples, so a write through
 * one shows in the others until Clone gives it planes of its own. Methods that write a range check
 * it with Holds first, and return false without writing if it does not fit.
 */
#include <vyr/media/sound/Sound.h>

#include <vyr/foundation/stats/Math.h>

#include <algorithm>
#include <cstring>

namespace Vyr {
namespace {

bool Fits(uint64_t offset, uint64_t count, uint64_t size)
{
    // Subtracting, after the first test, avoids the overflow that offset + count could have. With
    // size 10, offset 8 and count 3, 3 <= 2 fails.
    return offset <= size && count <= size - offset;
}

} // namespace

Pcr AdvancePts(Pcr const& pts, uint64_t sampleCount, uint64_t sampleRate)
{
    // No samples means no change, so this comes first and holds even for a rate of 0. Otherwise an
    // unknown start or rate gives an invalid time. For example, 480 samples at 48000 add a
    // hundredth of CLOCK_FREQUENCY.
    if (sampleCount == 0)
        return pts;
    if (!pts.IsValid() || sampleRate == 0)
        return {};
    return pts + Pcr(Math::Scale(sampleCount, Pcr::CLOCK_FREQUENCY, sampleRate));
}

// The first plane sets the sample count; the others may differ, which is why Holds also checks the
// size of the plane itself.
Sound::Sound(SoundInfo_t const& info, Pcr const& pts, std::vector<Qen::CSlice<float>> planes)
    : m_SampleCount(planes.empty() ? 0 : planes.front().size()), m_Info(info), m_Pts(pts), m_Planes(std::move(planes))
{}

Sound::Sound(uint64_t sampleCount, SoundInfo_t const& info, Pcr const& pts)
    : m_SampleCount(sampleCount), m_Info(info), m_Pts(pts)
{
    if (sampleCount == 0)
        return;
    m_Planes.resize(GetChannelCount());
    for (Qen::CSlice<float>& plane : m_Planes)
        plane = Qen::CSlice<float>(sampleCount);
}

Qen::CSlice<float> Sound::GetChannel(uint64_t index) const
{
    return index < m_Planes.size() && index < GetChannelCount() ? m_Planes[index] : Qen::CSlice<float>();
}

bool Sound::Holds(uint64_t channel, uint64_t offset, uint64_t count) const
{
    if (!Fits(offset, count, m_SampleCount))
        return false;
    // An empty range needs no plane, but its offset must still lie within the sound.
    return count == 0 || (channel < m_Planes.size() && Fits(offset, count, m_Planes[channel].size()));
}

bool Sound::CopyFrom(Sound const& source, uint64_t count, uint64_t sourceOffset, uint64_t targetOffset)
{
    unsigned const channelCount = GetChannelCount();
    if (channelCount != source.GetChannelCount())
        return false;
    // All channels are checked before the first is copied, so a failure leaves no channel half
    // done.
    for (unsigned channel = 0; channel < channelCount; ++channel)
        if (!source.Holds(channel, sourceOffset, count) || !Holds(channel, targetOffset, count))
            return false;
    for (unsigned channel = 0; channel < channelCount; ++channel)
        CopyChannel(source, count, sourceOffset, targetOffset, channel, channel);
    return true;
}

bool Sound::CopyChannel(Sound const& source, uint64_t count, uint64_t sourceOffset, uint64_t targetOffset,
                        uint64_t sourceChannel, uint64_t targetChannel)
{
    if (!source.Holds(sourceChannel, sourceOffset, count) || !Holds(targetChannel, targetOffset, count))
        return false;
    // The source may be this very sound, so the ranges may overlap, which memmove allows.
    if (count != 0)
        std::memmove(m_Planes[targetChannel].data() + targetOffset,
                     source.m_Planes[sourceChannel].data() + sourceOffset, count * sizeof(float));
    return true;
}

bool Sound::FillSilence(uint64_t channel, uint64_t count, uint64_t offset)
{
    if (!Holds(channel, offset, count))
        return false;
    if (count != 0)
        std::fill_n(m_Planes[channel].data() + offset, count, 0.0F);
    return true;
}

bool Sound::LimitSoundValue()
{
    bool limited = false;
    // The planes are const here but their samples are not, so the limit also reaches copies that
    // share them. A NaN fails both comparisons and stays.
    for (Qen::CSlice<float> const& plane : m_Planes)
        for (float& sample : plane)
            if (sample > 1.0F || sample < -1.0F) {
                sample = std::clamp(sample, -1.0F, 1.0F);
                limited = true;
            }
    return limited;
}

Sound Sound::Slice(uint64_t offset, uint64_t count) const
{
    // Both arguments are cut to what there is: from 1000 samples, offset 900 and count 200 give
    // the last 100, with the time moved on by 900 samples.
    offset = std::min(offset, m_SampleCount);
    Sound slice(m_Info, AdvancePts(m_Pts, offset, m_Info.sampleRate), {});
    slice.m_SampleCount = std::min(count, m_SampleCount - offset);
    if (slice.IsValid()) {
        slice.m_Planes.reserve(m_Planes.size());
        for (Qen::CSlice<float> const& plane : m_Planes)
            slice.m_Planes.push_back(plane.Sub(offset, slice.m_SampleCount));
    }
    return slice;
}

Sound Sound::Clone() const
{
    Sound clone = *this;
    for (Qen::CSlice<float>& plane : clone.m_Planes)
        plane = plane.Clone();
    return clone;
}

} // namespace Vyr
