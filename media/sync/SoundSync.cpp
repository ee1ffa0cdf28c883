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

// Either way the block just made is the one that the next is to follow: the block before it would put the
// expectation one block behind.
void SoundSync::SyncSounds(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount,
                           bool /*expectFromPrevious*/)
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

        output.block = MakeBlock(index, sampleCount, Slip(index));
        output.decision.SetExpectedPts(
            AdvancePts(output.block.GetPts(), sampleCount, output.block.GetSampleFrequency()));
    }
}

int SoundSync::Slip(size_t index)
{
    Output_t& output = m_Outputs[index];
    double const drift = output.decision.GetDrift();
    uint32_t const rate = output.current.GetSampleFrequency();
    if (drift == 0 || rate == 0 || output.current.GetSampleCount() < 2)
        return 0;
    // One sample a block: well beyond any clock's drift, and too small to be heard.
    double const sample = double(Pcr::BASE_FREQUENCY) / rate;
    int const direction = drift > 0 ? 1 : -1;
    output.decision.Corrected(direction * sample);
    return direction;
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
    Delay(current, count, now);
}

void SoundSync::Delay(Sound& sound, uint64_t count, Pcr const& pts)
{
    Sound delayed(count + sound.GetSampleCount(), sound.GetInfo(), pts);
    Silence(delayed, count, 0);
    CopyHead(sound, sound.GetSampleCount(), delayed, count);
    sound = std::move(delayed);
}

void SoundSync::FillGap(size_t index, Pcr const& end)
{
    constexpr uint64_t MOST = Pcr::BASE_FREQUENCY * 7 / 2;
    Output_t& output = m_Outputs[index];
    Pcr const pts = output.current.GetPts();
    if (!output.current.IsValid() || !end.IsValid() || !pts.IsValid() || !pts.IsLaterThan(end))
        return;
    // A gap in the stream, where a sound was lost, is as long as its times say.
    if (uint64_t const gap = (pts - end).GetBase(); gap > output.decision.GetTolerance() && gap <= MOST)
        Delay(output.current,
              Math::Scale((pts - end).GetValue(), output.current.GetSampleFrequency(), Pcr::CLOCK_FREQUENCY), end);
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

Sound SoundSync::MakeBlock(size_t index, uint64_t sampleCount, int slip)
{
    Sound const& current = m_Outputs[index].current;
    if (slip < 0)
        Skip(index, 1);
    // A repeated first sample lets the block begin a sample before the sound.
    Sound block(sampleCount, current.GetInfo(),
                slip > 0 ? current.GetPts() - Pcr(Math::Scale(1, Pcr::CLOCK_FREQUENCY, current.GetSampleFrequency()))
                         : current.GetPts());
    uint64_t filled = 0;
    if (slip > 0) {
        CopyHead(current, 1, block, 0);
        filled = 1;
    }
    while (filled < sampleCount && current.IsValid() && current.GetInfo() == block.GetInfo()) {
        uint64_t const count = std::min(current.GetSampleCount(), sampleCount - filled);
        bool const isUsedUp = count == current.GetSampleCount();
        Pcr const end = isUsedUp ? AdvancePts(current.GetPts(), count, current.GetSampleFrequency()) : Pcr();
        CopyHead(current, count, block, filled);
        filled += count;
        Skip(index, count);
        if (isUsedUp && current.IsValid() && current.GetInfo() == block.GetInfo())
            FillGap(index, end);
    }
    Silence(block, sampleCount - filled, filled);
    return block;
}

} // namespace Vyr
