#pragma once

#include <vyr/foundation/time/Pcr.h>

#include <optional>
#include <utility>
#include <vector>

namespace Vyr {

/// Follows the times of a stream's pieces (sounds, bursts, pictures) and tells a copy, or a late piece, from the first
/// piece of a stream that stepped back. A piece whose start and end match one taken in the last second of pieces taken,
/// on whichever line, is a copy wherever it comes, and so is one that fills a gap of one among them (it begins where
/// one ends and ends where another begins) where the line does not go on. A piece that ends later than the latest one
/// taken goes on with the stream. One that ends no later is judged by the pieces taken in the last second: a copy where
/// its start and its end match one of them, late where it lies wholly in a gap that a loss left among them or begins
/// where one of them ends (as after a step back within the latest piece), and otherwise the stream's step back, with
/// which the line begins afresh. A piece from before them is held until the next one that is no copy or late piece
/// tells: after a step back (or a new stream) the next goes on from the held piece, and not from the line, and both are
/// taken; otherwise the held piece was a copy or late; a copy of the held piece waits with it. For a second of pieces
/// taken after a step back, however far those leap ahead, the pieces of the second before it tell a copy or a late
/// piece from before it as well (it matches one, or lies in a gap among them or after the last, beginning where one
/// ends or ending where one begins, where the line does not go on), though it comes ahead of the line.
///
/// What times alone cannot tell: a stream that steps back by a whole number of pieces as long as those whose times it
/// repeats, or either way onto the times of pieces given out on another line in the last second, looks like copies of
/// them, and one that steps back into a gap that a loss left, or onto the times of a piece lost, looks late there. A
/// late piece from two lines back, or from a gap of three or more lost before a step back (off the ends of every piece
/// remembered), ahead of the line, looks like a leap ahead: it is taken out of place, and the line's pieces behind it,
/// up to a second of them, are dropped as late in the gap it left; so does a piece of another stream less than a second
/// ahead, and one less than a second behind is taken for a step back, which costs the line's next piece. One thread
/// calls it.
class VYR_API TimeLine {
public:
    /// A piece from `pts` to `end`. Two times that lie within `tolerance` 27 MHz ticks are the same.
    struct Piece_t {
        Pcr pts;
        Pcr end;
        uint64_t tolerance = 0;
    };
    enum class Verdict_e : uint8_t {
        Take,
        Hold, ///< The caller keeps the piece for the next one to tell.
        Drop, ///< A copy, or late.
    };
    struct Verdict_t {
        bool takesHeld = false; ///< The piece held began a stream that stepped back, and is taken before this one.
        bool dropsHeld = false; ///< The piece held was a copy, or late.
        Verdict_e piece = Verdict_e::Take;
    };

    /// The tolerance for sound at `rate`: a sample, or the two 90 kHz ticks by which two stamps rounded, or cut, to
    /// the tick may differ, whichever is the more. A rate of 0 gives the two ticks.
    static uint64_t ToleranceOf(uint32_t rate);

    /// An untimed piece is taken and leaves the line where it is.
    Verdict_t Judge(Piece_t const& piece);
    /// Forgets a piece held, which no piece came to tell; true when there was one.
    bool DropHeld() { return std::exchange(m_IsHolding, false); }
    /// The end of the latest piece taken; invalid before the first.
    Pcr const& GetEnd() const { return m_End; }
    void Reset();

private:
    Verdict_e JudgeAlone(Piece_t const& piece);
    /// Whether `piece` begins among the pieces of the second before a step back: a copy of one, or late.
    bool IsBeforeStep(Piece_t const& piece) const;
    void Take(Piece_t const& piece);
    void PopDelivered();
    /// Begins the line afresh at `piece`.
    void Begin(Piece_t const& piece);

    /// Pieces, oldest first, in a ring of a fixed size allocated once: the line allocates nothing per piece.
    class VYR_API Pieces {
    public:
        Pieces();
        bool IsEmpty() const { return m_Count == 0; }
        bool IsFull() const;
        Piece_t const& GetOldest() const { return m_Ring[m_First]; }
        Piece_t const& GetNewest() const;
        /// When full, the oldest makes room.
        void Push(Piece_t const& piece);
        void PopOldest();
        void Clear() { m_Count = 0; }
        template <typename Test>
        bool AnyOf(Test&& test) const;

    private:
        std::vector<Piece_t> m_Ring; ///< Sized once; copied with the line.
        size_t m_First = 0;
        size_t m_Count = 0;
    };

    Pieces m_Taken;               ///< In the last second.
    Pieces m_Delivered;           ///< Taken, on any line, in the last second of pieces taken.
    int64_t m_DeliveredTicks = 0; ///< Their length.
    Pieces m_BeforeStep;          ///< Those of the second before a step back, for a second after it.
    int64_t m_SinceStep = 0;      ///< The 27 MHz ticks of the pieces taken since the line began afresh.
    Piece_t m_Held;
    bool m_IsHolding = false;
    Pcr m_End;
};

/// A time line that keeps the piece it holds, for a processor that is handed its pieces or pulls them from a queue.
template <typename Piece>
class PieceLine {
public:
    /// Hands `take` what is to be taken, in order: a piece held that began a step, then `piece`. Returns how many
    /// pieces were dropped as copies or late.
    template <typename Take>
    unsigned Put(Piece const& piece, TimeLine::Piece_t const& times, Take&& take)
    {
        TimeLine::Verdict_t const verdict = m_Line.Judge(times);
        unsigned dropped = verdict.dropsHeld ? 1 : 0;
        if (verdict.takesHeld || verdict.dropsHeld) {
            if (std::optional<Piece> held = std::exchange(m_Held, std::nullopt); held && verdict.takesHeld)
                take(*held);
        }
        if (verdict.piece == TimeLine::Verdict_e::Take)
            take(piece);
        else if (verdict.piece == TimeLine::Verdict_e::Hold)
            m_Held = piece;
        else
            ++dropped;
        return dropped;
    }

    /// The next piece to take from `next`, which gives an invalid piece when it has none; `measure` gives a piece's
    /// times. Adds the pieces dropped to `dropped`.
    template <typename Next, typename Measure>
    Piece Pull(Next&& next, Measure&& measure, unsigned& dropped)
    {
        if (m_Next)
            return *std::exchange(m_Next, std::nullopt);
        for (;;) {
            Piece piece = next();
            if (!piece.IsValid())
                return piece;
            std::optional<Piece> taken;
            dropped += Put(piece, measure(piece), [&](Piece const& one) { (taken ? m_Next : taken) = one; });
            if (taken)
                return *taken;
        }
    }

    /// Drops a piece held; true when there was one.
    bool DropHeld()
    {
        m_Held.reset();
        return m_Line.DropHeld();
    }
    /// Whether a pull returns a piece taken before, whatever the queue holds.
    bool HasNext() const { return m_Next.has_value(); }
    Pcr const& GetEnd() const { return m_Line.GetEnd(); }
    void Reset()
    {
        m_Line.Reset();
        m_Held.reset();
        m_Next.reset();
    }

private:
    TimeLine m_Line;
    std::optional<Piece> m_Held;
    std::optional<Piece> m_Next; ///< Taken after a held piece that a pull returned.
};

} // namespace Vyr
