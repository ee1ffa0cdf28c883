/*
 * Cuts a range of words out of a burst and moves its PTS on by half the offset, as two words make
 * one sample period.
 */
#include <vyr/media/burst/Smpte337Burst.h>

#include <vyr/media/sound/Sound.h>

namespace Vyr {

Smpte337Burst Smpte337Burst::Slice(size_t offset, size_t count) const
{
    Smpte337Burst slice = *this;
    slice.m_Data.Skip(offset);
    slice.m_Data.Shrink(count);
    slice.m_Pts = AdvancePts(m_Pts, offset / 2, SAMPLING_FREQUENCY);
    return slice;
}

} // namespace Vyr
