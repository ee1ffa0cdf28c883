#include <vyr/media/sync/BurstSync.h>

#include "media/burst/Preamble.h"

#include <vyr/foundation/stats/Math.h>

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

bool IsLate(Smpte337Burst const& burst, Pcr const& now)
{
    return burst.IsValid() && burst.GetPts().IsValid() && burst.GetPts().IsEarlierThan(now);
}

bool IsEarly(Smpte337Burst const& burst, Pcr const& now)
{
    return burst.IsValid() && burst.GetPts().IsValid() && burst.GetPts().IsLaterThan(now);
}

} // namespace

BurstSync::BurstSync(size_t outputCount, BurstBuffer& buffer) : m_Buffer(buffer), m_Outputs(outputCount) {}

void BurstSync::SyncBursts(Pcr const& now, RealTimeStc::Confidence_e confidence, uint64_t sampleCount)
{
    for (size_t index = 0; index < m_Outputs.size(); ++index) {
        Output_t& output = m_Outputs[index];
        if (!output.current.IsValid() && m_Buffer.GetSize(index) != 0)
            GetNextBurst(index);
        if (output.current.IsValid())
            Align(index, now, confidence);
        if (!output.current.IsValid()) {
            output.block = {};
            continue;
        }

        output.decision.SetExpectedPts(
            AdvancePts(output.block.GetPts(), sampleCount, Smpte337Burst::SAMPLING_FREQUENCY));
        output.block = MakeBlock(index, 2 * sampleCount);
    }
}

void BurstSync::Align(size_t index, Pcr const& now, RealTimeStc::Confidence_e confidence)
{
    Output_t& output = m_Outputs[index];
    Smpte337Burst& current = output.current;
    if (!output.decision.IsSyncRequired(current.GetPts(), now, confidence))
        return;

    if (IsLate(current, now)) {
        while (IsLate(current, now))
            current = m_Buffer.GetBurst(index);
        if (!IsEarly(current, now) || !output.decision.IsSyncRequired(current.GetPts(), now, confidence))
            return;
    }
    output.pendingPause =
        Math::Scale((current.GetPts() - now).GetValue(), Smpte337Burst::SAMPLING_FREQUENCY, Pcr::CLOCK_FREQUENCY);
}

Smpte337Burst BurstSync::MakeBlock(size_t index, size_t wordCount)
{
    Output_t& output = m_Outputs[index];
    Smpte337Burst& current = output.current;
    Smpte337Burst block(Qen::CSlice<uint32_t>(wordCount), current.GetPts());

    for (size_t filled = 0; filled < wordCount;) {
        size_t const room = wordCount - filled;
        if (!current.IsValid()) {
            output.pendingPause = room;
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

        if (isUsedUp) {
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
    uint64_t const pause = std::exchange(output.pendingPause, 0);
    output.current = pause != 0 ? MakePause(pause) : m_Buffer.GetBurst(index);
}

} // namespace Vyr
