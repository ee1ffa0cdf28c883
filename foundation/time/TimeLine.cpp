#include <vyr/foundation/time/TimeLine.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr int64_t REMEMBERED = Pcr::CLOCK_FREQUENCY;
/// Enough for a second of the shortest sounds that decoders give, 2.5 ms.
constexpr size_t MOST_REMEMBERED = 400;

/// The 27 MHz ticks from `from` to `to`, negative where `to` is the earlier.
int64_t Ticks(Pcr const& from, Pcr const& to)
{
    auto const distance = static_cast<int64_t>(Pcr::AbsDiff(from, to).GetValue());
    return to.IsEarlierThan(from) ? -distance : distance;
}

} // namespace

uint64_t TimeLine::ToleranceOf(uint32_t rate)
{
    uint64_t const ticks = 2 * Pcr::EXT_RANGE;
    return rate == 0 ? ticks : std::max<uint64_t>(Pcr::CLOCK_FREQUENCY / rate, ticks);
}

TimeLine::Verdict_t TimeLine::Judge(Piece_t const& piece)
{
    Verdict_t verdict;
    if (!piece.pts.IsValid() || !piece.end.IsValid()) {
        verdict.dropsHeld = DropHeld();
        return verdict;
    }
    if (std::exchange(m_IsHolding, false)) {
        // A stream that stepped back goes on from the held piece, at its end or, after a loss, still short of what is
        // remembered; after a copy or a late piece it goes on from the line.
        auto const tolerance = static_cast<int64_t>(piece.tolerance);
        int64_t const fromHeld = Ticks(m_Held.end, piece.pts);
        verdict.takesHeld = fromHeld >= -tolerance && Ticks(m_End, piece.pts) < -tolerance &&
                            (fromHeld <= tolerance || Ticks(m_Taken.front().end, piece.pts) < -tolerance);
        verdict.dropsHeld = !verdict.takesHeld;
        if (verdict.takesHeld)
            Begin(m_Held);
    }
    verdict.piece = JudgeAlone(piece);
    return verdict;
}

TimeLine::Verdict_e TimeLine::JudgeAlone(Piece_t const& piece)
{
    auto const tolerance = static_cast<int64_t>(piece.tolerance);
    auto const matches = [&](Piece_t const& taken) {
        return std::abs(Ticks(taken.pts, piece.pts)) <= tolerance && std::abs(Ticks(taken.end, piece.end)) <= tolerance;
    };
    if (!m_End.IsValid() || Ticks(m_End, piece.end) > tolerance) {
        // A copy from before a step back may come after it, ahead of the line.
        if (std::ranges::any_of(m_BeforeStep, matches))
            return Verdict_e::Drop;
        Take(piece);
        return Verdict_e::Take;
    }
    if (std::ranges::any_of(m_Taken, matches) || std::ranges::any_of(m_BeforeStep, matches))
        return Verdict_e::Drop; // a copy
    // A gap among what is remembered lies after its oldest piece.
    if (Ticks(m_Taken.front().end, piece.pts) < -tolerance) {
        m_Held = piece;
        m_IsHolding = true;
        return Verdict_e::Hold;
    }
    auto const overlaps = [&](Piece_t const& taken) {
        return Ticks(taken.pts, piece.end) > tolerance && Ticks(taken.end, piece.pts) < -tolerance;
    };
    if (std::ranges::none_of(m_Taken, overlaps))
        return Verdict_e::Drop; // late, into the gap that its loss left
    Begin(piece);
    return Verdict_e::Take;
}

void TimeLine::Take(Piece_t const& piece)
{
    m_End = piece.end;
    m_Taken.push_back(piece);
    while (m_Taken.size() > MOST_REMEMBERED || Ticks(m_Taken.front().end, m_End) > REMEMBERED)
        m_Taken.pop_front();
    if (!m_BeforeStep.empty() && Ticks(m_Step, m_End) > REMEMBERED)
        m_BeforeStep.clear();
}

void TimeLine::Begin(Piece_t const& piece)
{
    m_BeforeStep = std::exchange(m_Taken, {});
    m_Step = piece.pts;
    Take(piece);
}

void TimeLine::Reset()
{
    m_Taken.clear();
    m_BeforeStep.clear();
    m_IsHolding = false;
    m_End.SetInvalid();
}

} // namespace Vyr
