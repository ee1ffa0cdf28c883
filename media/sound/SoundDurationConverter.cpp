#include <vyr/media/sound/SoundDurationConverter.h>

#include <qen/Log.h>

#include <algorithm>
#include <utility>

namespace Vyr {
namespace {

/// Whether `pts` goes on from `end`, within a sample, or within the two 90 kHz ticks by which two stamps rounded, or
/// cut, to the tick may differ.
bool GoesOn(Pcr const& pts, Pcr const& end, uint32_t rate)
{
    if (!pts.IsValid() || !end.IsValid() || rate == 0)
        return true;
    uint64_t const tolerance = std::max<uint64_t>(Pcr::CLOCK_FREQUENCY / rate, 2 * Pcr::EXT_RANGE);
    return Pcr::AbsDiff(pts, end).GetValue() <= tolerance;
}

} // namespace

bool SoundDurationConverter::IsBehind(Sound const& sound, Pcr const& end) const
{
    if (sound.GetSampleCount() == 0 || !end.IsValid() || !m_End.IsValid())
        return false;
    bool const goesBeyond = end.IsLaterThan(m_End) && !GoesOn(end, m_End, sound.GetSampleFrequency());
    return !goesBeyond && Pcr::AbsDiff(end, m_End).GetBase() < Pcr::BASE_FREQUENCY;
}

void SoundDurationConverter::ConfigureOutput(uint64_t sampleCount)
{
    Drain();
    m_SampleCount = sampleCount;
    if (sampleCount == 0)
        m_End = {}; // sounds pass untouched, and untimed
}

void SoundDurationConverter::Drain()
{
    if (m_Filled == 0)
        return;
    Sound const partial = std::exchange(m_Pending, {}).Slice(0, std::exchange(m_Filled, 0));
    Publish(partial);
}

void SoundDurationConverter::PutSound(Sound const& sound)
{
    if (m_SampleCount == 0) {
        Publish(sound);
        return;
    }

    uint32_t const rate = sound.GetSampleFrequency();
    Pcr const end = AdvancePts(sound.GetPts(), sound.GetSampleCount(), rate);
    if (IsBehind(sound, end)) {
        Qen::MyPrintf("SoundDurationConverter: Sound repeated or late, dropped");
        return;
    }
    // A block spans no gap in the stamps, so that each of its samples is played at its time.
    if (m_Filled != 0 && !GoesOn(sound.GetPts(), AdvancePts(m_Pending.GetPts(), m_Filled, rate), rate))
        Drain();
    m_End = end.IsValid() ? end : AdvancePts(m_End, sound.GetSampleCount(), rate);
    // A subscriber may reconfigure the converter, so the block size is read afresh each time round.
    for (uint64_t offset = 0; offset < sound.GetSampleCount();) {
        uint64_t const left = sound.GetSampleCount() - offset;
        if (m_Filled != 0 && m_Pending.GetInfo() != sound.GetInfo())
            Drain();

        if (m_Filled == 0 && left >= m_SampleCount) {
            Sound const block = sound.Slice(offset, m_SampleCount != 0 ? m_SampleCount : left);
            offset += block.GetSampleCount();
            Publish(block);
            continue;
        }

        if (m_Filled == 0)
            m_Pending =
                Sound(m_SampleCount, sound.GetInfo(), AdvancePts(sound.GetPts(), offset, sound.GetSampleFrequency()));
        uint64_t const count = std::min(left, m_SampleCount - m_Filled);
        if (!m_Pending.CopyFrom(sound, count, offset, m_Filled))
            return;
        offset += count;
        m_Filled += count;
        if (m_Filled == m_SampleCount) {
            m_Filled = 0;
            Publish(std::exchange(m_Pending, {}));
        }
    }
}

} // namespace Vyr
