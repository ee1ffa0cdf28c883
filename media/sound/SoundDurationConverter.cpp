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
    return Pcr::AbsDiff(pts, end).GetValue() <= TimeLine::ToleranceOf(rate);
}

} // namespace

void SoundDurationConverter::ConfigureOutput(uint64_t sampleCount)
{
    Drain();
    m_SampleCount = sampleCount;
    if (sampleCount == 0)
        m_Line.Reset(); // sounds pass untouched, and untimed
}

void SoundDurationConverter::Drain()
{
    if (m_Line.DropHeld())
        Qen::MyPrintf("SoundDurationConverter: Sound repeated or late, dropped");
    HandOnPartial();
}

void SoundDurationConverter::HandOnPartial()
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
    if (sound.GetSampleCount() == 0)
        return;
    // A sound without a time follows the one before.
    Pcr const pts = sound.GetPts().IsValid() ? sound.GetPts() : m_Line.GetEnd();
    TimeLine::Piece_t const times{pts, AdvancePts(pts, sound.GetSampleCount(), rate), TimeLine::ToleranceOf(rate)};
    for (unsigned dropped = m_Line.Put(sound, times, [this](Sound const& taken) { Take(taken); }); dropped != 0;
         --dropped)
        Qen::MyPrintf("SoundDurationConverter: Sound repeated or late, dropped");
}

void SoundDurationConverter::Take(Sound const& sound)
{
    uint32_t const rate = sound.GetSampleFrequency();
    // A block spans no gap in the stamps, so that each of its samples is played at its time.
    if (m_Filled != 0 && !GoesOn(sound.GetPts(), AdvancePts(m_Pending.GetPts(), m_Filled, rate), rate))
        HandOnPartial();
    // A subscriber may reconfigure the converter, so the block size is read afresh each time round.
    for (uint64_t offset = 0; offset < sound.GetSampleCount();) {
        uint64_t const left = sound.GetSampleCount() - offset;
        if (m_Filled != 0 && m_Pending.GetInfo() != sound.GetInfo())
            HandOnPartial();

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
