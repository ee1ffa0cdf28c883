#include <vyr/media/sync/SoundSync.h>

#include <vyr/foundation/stats/Math.h>

namespace Vyr {
namespace {

void Silence(Sound& sound, uint64_t count, uint64_t offset)
{
    for (unsigned channel = 0, channelCount = sound.GetChannelCount(); channel < channelCount; ++channel)
        sound.FillSilence(channel, count, offset);
}

/// Silence stands in for a source whose planes do not match its layout.
void CopyHead(Sound const& source, uint64_t count, Sound& target, uint64_t offset)
{
    if (!target.CopyFrom(source, count, 0, offset))
        Silence(target, count, offset);
}

} // namespace

SoundSync::SoundSync(size_t outputCount, SoundBuffer& buffer) : m_Buffer(buffer), m_Outputs(outputCount) {}

void SoundSync::SyncSounds(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount,
                           bool expectFromPrevious)
{
    for (size_t index = 0; index < m_Outputs.size(); ++index) {
        Output_t& output = m_Outputs[index];
        Sound& current = output.current;
        if (!current.IsValid())
            current = m_Buffer.GetSound(index);
        if (current.IsValid() && output.decision.IsSyncRequired(current.GetPts(), now, confidence))
            Align(index, now);
        if (!current.IsValid()) {
            output.block = {};
            continue;
        }

        Pcr const start = (expectFromPrevious ? output.block : current).GetPts();
        output.decision.SetExpectedPts(AdvancePts(start, sampleCount, current.GetSampleFrequency()));
        output.block = MakeBlock(index, sampleCount);
    }
}

void SoundSync::Align(size_t index, Pcr const& now)
{
    Sound& current = m_Outputs[index].current;
    uint64_t const count =
        Math::Scale(Pcr::AbsDiff(current.GetPts(), now).GetValue(), current.GetSampleFrequency(), Pcr::CLOCK_FREQUENCY);
    if (!current.GetPts().IsLaterThan(now)) {
        Skip(index, count);
        return;
    }
    Sound delayed(count + current.GetSampleCount(), current.GetInfo(), now);
    Silence(delayed, count, 0);
    CopyHead(current, current.GetSampleCount(), delayed, count);
    current = std::move(delayed);
}

void SoundSync::Skip(size_t index, uint64_t count)
{
    Sound& current = m_Outputs[index].current;
    while (current.IsValid() && count >= current.GetSampleCount()) {
        count -= current.GetSampleCount();
        current = m_Buffer.GetSound(index);
    }
    if (current.IsValid() && count != 0)
        current = current.Slice(count, current.GetSampleCount() - count);
}

Sound SoundSync::MakeBlock(size_t index, uint64_t sampleCount)
{
    Sound const& current = m_Outputs[index].current;
    Sound block(sampleCount, current.GetInfo(), current.GetPts());
    uint64_t filled = 0;
    while (filled < sampleCount && current.IsValid() && current.GetInfo() == block.GetInfo()) {
        uint64_t const count = std::min(current.GetSampleCount(), sampleCount - filled);
        CopyHead(current, count, block, filled);
        filled += count;
        Skip(index, count);
    }
    Silence(block, sampleCount - filled, filled);
    return block;
}

} // namespace Vyr
