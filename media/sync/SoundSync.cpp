#include <vyr/media/sync/SoundSync.h>

#include <qen/Log.h>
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
            current = TakeSound(index);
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

int SoundSync::Slip(size_t index) const
{
    Output_t const& output = m_Outputs[index];
    double const drift = output.decision.GetDrift();
    if (drift == 0 || output.current.GetSampleFrequency() == 0)
        return 0;
    return drift > 0 ? 1 : -1;
}

void SoundSync::Align(size_t index, Pcr const& now)
{
    Sound& current = m_Outputs[index].current;
    if (!current.GetPts().IsLaterThan(now)) {
        SkipTo(index, now);
        return;
    }
    uint64_t const count =
        Math::Scale(Pcr::AbsDiff(current.GetPts(), now).GetValue(), current.GetSampleFrequency(), Pcr::CLOCK_FREQUENCY);
    Delay(current, count, now);
}

Sound SoundSync::TakeSound(size_t index)
{
    auto const measure = [](Sound const& sound) {
        uint32_t const rate = sound.GetSampleFrequency();
        return TimeLine::Piece_t{sound.GetPts(), AdvancePts(sound.GetPts(), sound.GetSampleCount(), rate),
                                 TimeLine::ToleranceOf(rate)};
    };
    Output_t& output = m_Outputs[index];
    unsigned dropped = 0;
    Sound sound = output.line.Pull([&] { return m_Buffer.GetSound(index); }, measure, dropped);
    for (; dropped != 0; --dropped)
        Qen::MyPrintf("SoundSync: Sound repeated or late, dropped");
    output.end = measure(sound).end;
    return sound;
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
        current = TakeSound(index);
    }
    if (current.IsValid() && count != 0)
        current = current.Slice(count, current.GetSampleCount() - count);
}

// By the stamps, not by a count of samples: a copy, or a gap, among the late sounds costs no sound that is on time.
void SoundSync::SkipTo(size_t index, Pcr const& now)
{
    Sound& current = m_Outputs[index].current;
    while (current.IsValid() && current.GetPts().IsValid()) {
        uint32_t const rate = current.GetSampleFrequency();
        if (AdvancePts(current.GetPts(), current.GetSampleCount(), rate).IsLaterThan(now)) {
            if (current.GetPts().IsEarlierThan(now))
                Skip(index, Math::Scale((now - current.GetPts()).GetValue(), rate, Pcr::CLOCK_FREQUENCY));
            return;
        }
        current = TakeSound(index);
    }
}

// One sample a block: well beyond any clock's drift, and too small to be heard. A sample is repeated at the start of
// the block, and skipped from the first piece of it that has one to spare, so that sounds as long as the block, or
// as a whole number of blocks, are corrected as well.
Sound SoundSync::MakeBlock(size_t index, uint64_t sampleCount, int slip)
{
    Output_t& output = m_Outputs[index];
    Sound const& current = output.current;
    uint32_t const rate = current.GetSampleFrequency();
    auto const skipOne = [&] {
        Skip(index, 1);
        output.decision.Corrected(-double(Pcr::BASE_FREQUENCY) / rate);
        slip = 0;
    };
    if (slip < 0 && current.GetSampleCount() > 1)
        skipOne();
    // A repeated first sample lets the block begin a sample before the sound.
    Sound block(sampleCount, current.GetInfo(),
                slip > 0 ? current.GetPts() - Pcr(Math::Scale(1, Pcr::CLOCK_FREQUENCY, rate)) : current.GetPts());
    uint64_t filled = 0;
    if (slip > 0) {
        CopyHead(current, 1, block, 0);
        output.decision.Corrected(double(Pcr::BASE_FREQUENCY) / rate);
        filled = 1;
    }
    while (filled < sampleCount && current.IsValid() && current.GetInfo() == block.GetInfo()) {
        if (slip < 0 && current.GetSampleCount() > 1)
            skipOne();
        uint64_t const count = std::min(current.GetSampleCount(), sampleCount - filled);
        bool const isUsedUp = count == current.GetSampleCount();
        Pcr const end = output.end;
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
