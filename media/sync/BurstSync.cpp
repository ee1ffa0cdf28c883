#include <vyr/media/sync/BurstSync.h>

#include "media/burst/Preamble.h"

#include <qen/Log.h>
#include <vyr/foundation/stats/Math.h>

#include <cmath>
#include <utility>

namespace Vyr {
namespace {

Smpte337Burst MakePause(uint64_t pairCount)
{
    constexpr uint16_t PAUSE = 3; // SMPTE ST 338
    constexpr size_t LEAST_WORDS = 6;
    size_t const wordCount = std::max(2 * pairCount, LEAST_WORDS);
    return {MakeBurstWords(wordCount, PAUSE, (wordCount - 3) * 8), Pcr()};
}

bool IsBefore(Pcr const& pts, Pcr const& time)
{
    return pts.IsValid() && pts.IsEarlierThan(time);
}

bool IsLate(Smpte337Burst const& burst, Pcr const& now)
{
    return burst.IsValid() && IsBefore(burst.GetPts(), now);
}

bool IsEarly(Smpte337Burst const& burst, Pcr const& now)
{
    return burst.IsValid() && burst.GetPts().IsValid() && burst.GetPts().IsLaterThan(now);
}

/// The word pairs of zero stuffing that end a burst, after its preamble and the payload length that Pd gives in bits.
size_t CountStuffingPairs(Smpte337Burst const& burst)
{
    constexpr uint16_t BITS_PER_WORD = 16;
    Qen::CSlice<uint32_t> const& words = burst.GetData();
    if (words.size() < PREAMBLE_SIZE || words[0] != Smpte337Burst::SYNC_WORD_A ||
        words[1] != Smpte337Burst::SYNC_WORD_B || burst.GetDataType() == Smpte337Burst::DataType_e::DolbyE)
        return 0;
    size_t const end = PREAMBLE_SIZE + ((words[3] >> 16) + BITS_PER_WORD - 1) / BITS_PER_WORD;
    size_t zeros = 0;
    while (zeros < words.size() && words.size() - zeros > end && words[words.size() - 1 - zeros] == 0)
        ++zeros;
    return zeros / 2;
}

/// In word pairs, when `next` is later than `end` by more than a few and less than a synchroniser acts on.
uint64_t GetGap(Pcr const& end, Pcr const& next)
{
    constexpr uint64_t LEAST = 3;
    constexpr uint64_t MOST = Smpte337Burst::SAMPLING_FREQUENCY * 7 / 2;
    if (!end.IsValid() || !next.IsValid() || !next.IsLaterThan(end))
        return 0;
    uint64_t const gap = Math::Scale((next - end).GetValue(), Smpte337Burst::SAMPLING_FREQUENCY, Pcr::CLOCK_FREQUENCY);
    return gap >= LEAST && gap <= MOST ? gap : 0;
}

/// The word pairs from `from` to the later `to`, fraction dropped.
uint64_t GetPairs(Pcr const& from, Pcr const& to)
{
    return Math::Scale((to - from).GetValue(), Smpte337Burst::SAMPLING_FREQUENCY, Pcr::CLOCK_FREQUENCY);
}

/// Where the burst ends, as it came; invalid without a time.
Pcr GetEnd(Smpte337Burst const& burst)
{
    Pcr const& pts = burst.GetPts();
    return pts.IsValid() ? AdvancePts(pts, burst.GetSize() / 2, Smpte337Burst::SAMPLING_FREQUENCY) : Pcr();
}

} // namespace

BurstSync::BurstSync(size_t outputCount, BurstBuffer& buffer) : m_Buffer(buffer), m_Outputs(outputCount) {}

void BurstSync::SyncBursts(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount)
{
    for (size_t index = 0; index < m_Outputs.size(); ++index) {
        Output_t& output = m_Outputs[index];
        if (!output.current.IsValid() && (m_Buffer.GetSize(index) != 0 || output.line.HasNext()))
            GetNextBurst(index);
        if (output.current.IsValid())
            Align(index, now, confidence);
        if (!output.current.IsValid()) {
            output.block = {};
            continue;
        }

        Pcr const start = GetStreamTime(index);
        output.block = MakeBlock(index, 2 * sampleCount);
        output.decision.SetExpectedPts(AdvancePts(start, sampleCount, Smpte337Burst::SAMPLING_FREQUENCY));
    }
}

Pcr BurstSync::GetStreamTime(size_t index) const
{
    Output_t const& output = m_Outputs[index];
    if (output.current.GetPts().IsValid())
        return output.current.GetPts();
    // In a pause, the burst after it begins when the pause, and any that is to follow it, has been played.
    Pcr const next = output.held.IsValid() ? output.held.GetPts() : m_Buffer.GetNextPts(index);
    uint64_t const rest = output.current.GetSize() / 2 + output.pendingPause;
    return next.IsValid() ? next - Pcr(Math::Scale(rest, Pcr::CLOCK_FREQUENCY, Smpte337Burst::SAMPLING_FREQUENCY))
                          : Pcr();
}

void BurstSync::Align(size_t index, Pcr const& now, RealTimeStc::Confidence_e confidence)
{
    Output_t& output = m_Outputs[index];
    Smpte337Burst& current = output.current;
    if (!current.GetPts().IsValid()) {
        // A pause, for a gap or a correction: the estimate follows the stream through it, but nothing is corrected
        // until a burst is under way.
        output.decision.IsSyncRequired(GetStreamTime(index), now, confidence);
        return;
    }
    if (!output.decision.IsSyncRequired(current.GetPts(), now, confidence)) {
        FollowDrift(index);
        return;
    }

    if (IsLate(current, now) && !output.isUnplayed) {
        CatchUpAfterRest(index, now, confidence);
        return;
    }
    if (IsLate(current, now)) {
        while (IsLate(current, now))
            Begin(index, TakeBurst(index));
        if (!IsEarly(current, now) || !output.decision.IsSyncRequired(current.GetPts(), now, confidence))
            return;
    }
    Pause(index, GetPairs(now, current.GetPts()));
}

void BurstSync::CatchUpAfterRest(size_t index, Pcr const& now, RealTimeStc::Confidence_e confidence)
{
    Output_t& output = m_Outputs[index];
    if (output.held.IsValid())
        return; // already caught up, behind a pause that follows the rest
    Pcr const restEnd = AdvancePts(now, output.current.GetSize() / 2, Smpte337Burst::SAMPLING_FREQUENCY);
    while (IsBefore(m_Buffer.GetNextPts(index), restEnd)) {
        // The stream goes on from there: what was dropped leaves no gap to fill, and no copy of it plays.
        if (Pcr const end = GetEnd(m_Buffer.GetBurst(index)); end.IsValid() && end.IsLaterThan(output.burstEnd))
            output.burstEnd = end;
    }
    Pcr const next = m_Buffer.GetNextPts(index);
    if (next.IsValid() && next.IsLaterThan(restEnd) && output.decision.IsSyncRequired(next, restEnd, confidence)) {
        // The pause stands for any gap before the next burst as well.
        output.pendingPause = GetPairs(restEnd, next);
        output.held = m_Buffer.GetBurst(index);
    }
}

void BurstSync::FollowDrift(size_t index)
{
    constexpr size_t LEAST_PAUSE = 3; // pairs
    constexpr double TICKS_PER_PAIR = double(Pcr::BASE_FREQUENCY) / Smpte337Burst::SAMPLING_FREQUENCY;
    Output_t& output = m_Outputs[index];
    if (output.isCorrecting)
        return; // until the last correction has been played
    double const drift = output.decision.GetDrift();
    auto const pairs = static_cast<size_t>(std::abs(drift) / TICKS_PER_PAIR + 0.5);
    // At most as much stuffing at a time as keeps the stream continuous, so that the estimate goes on and the next
    // burst can take the next step; a longer cut would make it settle again before each.
    auto const most = static_cast<size_t>(double(output.decision.GetTolerance()) / TICKS_PER_PAIR);
    if (drift > 0 && pairs >= LEAST_PAUSE && output.pendingPause == 0) {
        // Early: a pause before the next burst, which is as long as it takes.
        Pause(index, pairs);
        output.decision.Corrected(double(pairs) * TICKS_PER_PAIR);
        output.isCorrecting = true;
    } else if (drift < 0 && pairs != 0 && output.stuffing != 0) {
        // Late: the burst's stuffing, which carries nothing, is shortened. A pair is left to play now.
        size_t const cut =
            std::min({pairs, most, output.stuffing, (std::max<size_t>(output.current.GetSize(), 2) - 2) / 2});
        output.current = output.current.Slice(0, output.current.GetSize() - 2 * cut);
        output.stuffing -= cut;
        output.decision.Corrected(-double(cut) * TICKS_PER_PAIR);
        output.isCorrecting = true;
    }
}

void BurstSync::Pause(size_t index, uint64_t pairCount)
{
    Output_t& output = m_Outputs[index];
    output.pendingPause = pairCount;
    if (!output.isUnplayed || pairCount == 0)
        return; // after the rest of the burst under way
    // Before a burst that has not begun, so that it plays on time.
    output.held = std::exchange(output.current, {});
    GetNextBurst(index);
}

Smpte337Burst BurstSync::MakeBlock(size_t index, size_t wordCount)
{
    Output_t& output = m_Outputs[index];
    Smpte337Burst& current = output.current;
    Smpte337Burst block(Qen::CSlice<uint32_t>(wordCount), current.GetPts());

    for (size_t filled = 0; filled < wordCount;) {
        size_t const room = wordCount - filled;
        if (!current.IsValid()) {
            output.pendingPause = (room + 1) / 2;
            GetNextBurst(index);
        }
        size_t const count = std::min(current.GetSize(), room);
        bool const isUsedUp = count == current.GetSize();
        int const head = current.GetPositionOfHead();
        bool const isHeadAhead = !isUsedUp && std::cmp_greater_equal(head, count);

        if (block.GetDataType() == Smpte337Burst::DataType_e::Unspecified)
            block.SetDataType(current.GetDataType());
        if (block.GetPositionOfHead() < 0 && head >= 0 && !isHeadAhead)
            block.SetPositionOfHead(static_cast<int>(filled + static_cast<size_t>(head)));
        std::copy_n(current.GetData().data(), count, block.GetData().data() + filled);
        filled += count;
        output.isUnplayed = false;

        if (isUsedUp) {
            // A pause in between leaves the stream's time where it was.
            if (current.GetPts().IsValid())
                output.endPts = output.burstEnd;
            GetNextBurst(index);
        } else {
            current = current.Slice(count, current.GetSize() - count);
            current.SetPositionOfHead(isHeadAhead ? head - static_cast<int>(count) : -1);
        }
    }
    return block;
}

void BurstSync::GetNextBurst(size_t index)
{
    Output_t& output = m_Outputs[index];
    if (uint64_t const pause = std::exchange(output.pendingPause, 0); pause != 0) {
        PlayPause(index, pause);
        return;
    }
    output.isCorrecting = false;
    if (output.held.IsValid()) {
        Begin(index, std::exchange(output.held, {}));
        return;
    }
    Smpte337Burst next = TakeBurst(index);
    // A gap in the stream, where a burst was lost, is as long as its times say.
    if (uint64_t const gap = GetGap(output.endPts, next.GetPts()); gap != 0) {
        output.held = std::move(next);
        output.endPts.SetInvalid();
        PlayPause(index, gap);
        return;
    }
    Begin(index, next);
}

Smpte337Burst BurstSync::TakeBurst(size_t index)
{
    auto const measure = [](Smpte337Burst const& burst) {
        return TimeLine::Piece_t{burst.GetPts(), GetEnd(burst),
                                 TimeLine::ToleranceOf(Smpte337Burst::SAMPLING_FREQUENCY)};
    };
    unsigned dropped = 0;
    Smpte337Burst burst = m_Outputs[index].line.Pull([&] { return m_Buffer.GetBurst(index); }, measure, dropped);
    for (; dropped != 0; --dropped)
        Qen::MyPrintf("BurstSync: Burst repeated or late, dropped");
    return burst;
}

void BurstSync::PlayPause(size_t index, uint64_t pairCount)
{
    Output_t& output = m_Outputs[index];
    output.current = MakePause(pairCount);
    output.isUnplayed = false;
    output.stuffing = 0;
}

void BurstSync::Begin(size_t index, Smpte337Burst const& burst)
{
    Output_t& output = m_Outputs[index];
    output.current = burst;
    output.endPts.SetInvalid();
    output.isUnplayed = true;
    output.stuffing = CountStuffingPairs(burst);
    // Shorter stuffing moves the burst's end, but not the stream's. A queue that runs dry keeps the end of the last
    // burst, so that a copy of it that comes after is still one.
    if (burst.IsValid())
        output.burstEnd = GetEnd(burst);
}

} // namespace Vyr
