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

/// Whether a piece's start and end match those of `piece`.
auto Matches(TimeLine::Piece_t const& piece)
{
    return [&piece, tolerance = static_cast<int64_t>(piece.tolerance)](TimeLine::Piece_t const& other) {
        return std::abs(Ticks(other.pts, piece.pts)) <= tolerance && std::abs(Ticks(other.end, piece.end)) <= tolerance;
    };
}

/// Whether a piece overlaps `piece` by more than the tolerance.
auto Overlaps(TimeLine::Piece_t const& piece)
{
    return [&piece, tolerance = static_cast<int64_t>(piece.tolerance)](TimeLine::Piece_t const& other) {
        return Ticks(other.pts, piece.end) > tolerance && Ticks(other.end, piece.pts) < -tolerance;
    };
}

/// Whether a piece ends where `piece` begins.
auto EndsAtStart(TimeLine::Piece_t const& piece)
{
    return [&piece, tolerance = static_cast<int64_t>(piece.tolerance)](TimeLine::Piece_t const& other) {
        return std::abs(Ticks(other.end, piece.pts)) <= tolerance;
    };
}

/// Whether a piece begins where `piece` ends.
auto StartsAtEnd(TimeLine::Piece_t const& piece)
{
    return [&piece, tolerance = static_cast<int64_t>(piece.tolerance)](TimeLine::Piece_t const& other) {
        return std::abs(Ticks(other.pts, piece.end)) <= tolerance;
    };
}

int64_t LengthOf(TimeLine::Piece_t const& piece)
{
    return std::max<int64_t>(Ticks(piece.pts, piece.end), 0);
}

} // namespace

TimeLine::Pieces::Pieces() : m_Ring(MOST_REMEMBERED) {}

bool TimeLine::Pieces::IsFull() const
{
    return m_Count == MOST_REMEMBERED;
}

TimeLine::Piece_t const& TimeLine::Pieces::GetNewest() const
{
    return m_Ring[(m_First + m_Count - 1) % MOST_REMEMBERED];
}

void TimeLine::Pieces::Push(Piece_t const& piece)
{
    if (IsFull())
        PopOldest();
    m_Ring[(m_First + m_Count++) % MOST_REMEMBERED] = piece;
}

void TimeLine::Pieces::PopOldest()
{
    m_First = (m_First + 1) % MOST_REMEMBERED;
    --m_Count;
}

template <typename Test>
bool TimeLine::Pieces::AnyOf(Test&& test) const
{
    for (size_t index = 0; index < m_Count; ++index)
        if (test(m_Ring[(m_First + index) % MOST_REMEMBERED]))
            return true;
    return false;
}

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
    if ((m_IsHolding && Matches(piece)(m_Held)) || m_Delivered.AnyOf(Matches(piece))) {
        verdict.piece = Verdict_e::Drop; // a copy, which tells nothing of a held piece: that waits on
        return verdict;
    }
    if (std::exchange(m_IsHolding, false)) {
        // A stream that stepped back goes on from the held piece, at its end or, after a loss, still short of what is
        // remembered; after a copy or a late piece it goes on from the line.
        auto const tolerance = static_cast<int64_t>(piece.tolerance);
        int64_t const fromHeld = Ticks(m_Held.end, piece.pts);
        verdict.takesHeld = fromHeld >= -tolerance && Ticks(m_End, piece.pts) < -tolerance &&
                            (fromHeld <= tolerance || Ticks(m_Taken.GetOldest().end, piece.pts) < -tolerance);
        if (verdict.takesHeld)
            Begin(m_Held);
        verdict.piece = JudgeAlone(piece);
        // A copy or a late piece tells nothing of the held one, which waits on.
        bool const waitsOn = !verdict.takesHeld && verdict.piece == Verdict_e::Drop;
        m_IsHolding = m_IsHolding || waitsOn;
        verdict.dropsHeld = !verdict.takesHeld && !waitsOn;
        return verdict;
    }
    verdict.piece = JudgeAlone(piece);
    return verdict;
}

TimeLine::Verdict_e TimeLine::JudgeAlone(Piece_t const& piece)
{
    auto const tolerance = static_cast<int64_t>(piece.tolerance);
    if (!m_End.IsValid() || Ticks(m_End, piece.end) > tolerance) {
        // A copy or a late piece from before a step back may come after it, ahead of the line.
        if (IsBeforeStep(piece))
            return Verdict_e::Drop;
        Take(piece);
        return Verdict_e::Take;
    }
    if (m_Taken.AnyOf(Matches(piece)) || IsBeforeStep(piece))
        return Verdict_e::Drop; // a copy, or from before a step back
    // A gap among what is remembered lies after its oldest piece.
    if (Ticks(m_Taken.GetOldest().end, piece.pts) < -tolerance) {
        m_Held = piece;
        m_IsHolding = true;
        return Verdict_e::Hold;
    }
    // Late, into the gap that its loss left, or on the times of those before a step back within the latest piece.
    if (!m_Taken.AnyOf(Overlaps(piece)) || m_Taken.AnyOf(EndsAtStart(piece)))
        return Verdict_e::Drop;
    Begin(piece);
    return Verdict_e::Take;
}

bool TimeLine::IsBeforeStep(Piece_t const& piece) const
{
    auto const tolerance = static_cast<int64_t>(piece.tolerance);
    bool const goesOn = std::abs(Ticks(m_End, piece.pts)) <= tolerance;
    // Late into a gap of one among what was given out, on any line, where the line does not go on.
    if (!goesOn && m_Delivered.AnyOf(EndsAtStart(piece)) && m_Delivered.AnyOf(StartsAtEnd(piece)))
        return true;
    if (m_BeforeStep.IsEmpty() || Ticks(m_BeforeStep.GetOldest().pts, piece.pts) < -tolerance ||
        Ticks(m_BeforeStep.GetNewest().end, piece.pts) > tolerance)
        return false;
    // A copy or a late piece lies on their times: a copy matches one of them, and a late piece lies in a gap among
    // them, or after the last, beginning where one ends or ending where one begins, where the line does not go on.
    // The stream after the step lies off their times.
    if (m_BeforeStep.AnyOf(Matches(piece)))
        return true;
    bool const isOnTimes = m_BeforeStep.AnyOf(EndsAtStart(piece)) || m_BeforeStep.AnyOf(StartsAtEnd(piece));
    return isOnTimes && !m_BeforeStep.AnyOf(Overlaps(piece)) && !goesOn;
}

void TimeLine::Take(Piece_t const& piece)
{
    // What was given out in the last second of pieces, on whichever line: a copy of it is a copy wherever it comes.
    int64_t const length = LengthOf(piece);
    if (m_Delivered.IsFull())
        PopDelivered();
    m_Delivered.Push(piece);
    m_DeliveredTicks += length;
    while (m_DeliveredTicks - LengthOf(m_Delivered.GetOldest()) > REMEMBERED)
        PopDelivered();
    m_End = piece.end;
    m_Taken.Push(piece);
    while (Ticks(m_Taken.GetOldest().end, m_End) > REMEMBERED)
        m_Taken.PopOldest();
    // Pieces from before a step back come within a second of pieces after it, however far those step ahead.
    m_SinceStep += length;
    if (!m_BeforeStep.IsEmpty() && m_SinceStep > REMEMBERED)
        m_BeforeStep.Clear();
}

void TimeLine::Begin(Piece_t const& piece)
{
    std::swap(m_BeforeStep, m_Taken);
    m_Taken.Clear();
    m_SinceStep = 0;
    Take(piece);
}

void TimeLine::PopDelivered()
{
    m_DeliveredTicks -= LengthOf(m_Delivered.GetOldest());
    m_Delivered.PopOldest();
}

void TimeLine::Reset()
{
    m_Taken.Clear();
    m_Delivered.Clear();
    m_DeliveredTicks = 0;
    m_BeforeStep.Clear();
    m_IsHolding = false;
    m_End.SetInvalid();
}

} // namespace Vyr
