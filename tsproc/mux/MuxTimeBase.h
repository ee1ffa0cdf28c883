#pragma once

#include <vyr/foundation/time/Stc.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace Vyr {

/// The time bases of one program, numbered as they follow one another.
///
/// A producer notes each unit here before queueing it, and the unit belongs to the time base current then, unless its
/// stream's times have yet to jump through a step that they must show; so does the sender with each PCR. A new time
/// base begins when the program's clock steps against the local clock, or when the times of its video or audio jump
/// (back, or ahead by more than a decoder holds a unit). The sender announces it with a PCR only once the units of the
/// old one have left, and holds the new one's units until then (ISO/IEC 13818-1, 2.4.3.5): a step costs the program
/// nothing, and the others nothing.
///
/// A step is told from drift and jitter by its size: a clock recovered from PCRs that arrive up to 10 ms early or late
/// reads up to 10 ms either side of its line, which follows the readings no faster than 2,000 ppm. A reading more than
/// 25 ms off the line begins a time base at once, but one that is unsettled: it stands once the clock has read no
/// further off for 150 ms, or after a second in any case, and that reading is the new line. When the clock comes back
/// to within half as much of its old line first, the unsettled time base turns out to continue the one before. A time
/// base that video or audio begins, or confirms, by jumping back is unsettled in the same way, but stands wherever the
/// clock settles more than 12.5 ms off the line of the time base before, however small its step beyond that: a clock
/// recovered from the source's PCRs learns of the step only with the first PCR after it, which may come after the first
/// units, and an average of them moves there over several. Within 12.5 ms the clock has not stepped, and the times went
/// back because a unit came after the next one, out of order. One
/// that they begin by jumping ahead waits as long, but stands only where the clock has stepped ahead: else their times
/// jumped over units that the source lost, and a step back of the clock meanwhile begins a time base of its own.
class MuxTimeBase {
public:
    /// Beyond this a reading is off its line. A clock recovered from PCRs that arrive up to 10 ms early or late reads
    /// up to 10 ms either side of its line, and its line may have been found at either end.
    static constexpr uint64_t STEP_THRESHOLD = Pcr::CLOCK_FREQUENCY / 40;
    /// The longest that a decoder holds a unit (ISO/IEC 13818-1, 2.4.2.6), and so the longest between the decoding
    /// times of two units of one stream.
    static constexpr uint64_t MAX_HOLD = Pcr::CLOCK_FREQUENCY;

    /// `news`, when given, is counted up each time a time base begins or turns out to continue the one before, so that
    /// the sender need look only at the time bases with something new.
    MuxTimeBase(unsigned key, Stc const* clock, std::atomic<uint32_t>* news = nullptr) : m_Key(key), m_News(news)
    {
        SetClock(clock);
    }

    unsigned GetKey() const { return m_Key; }
    void SetClock(Stc const* clock);

    /// Reads the clock, and begins a new time base when it has stepped. Returns the current time base.
    uint32_t Observe();
    /// Video or audio jumped, its times stepping at least `leastStep` ticks either way. With `isNew` a time base begins
    /// in any case, whose line is found from this reading on; otherwise an unsettled one is borne out. Times that went
    /// back make it stand wherever the clock settles off its line before, beyond 12.5 ms; times that went ahead, as
    /// across a gap where the source lost units, only where the clock has stepped, and so never without a clock.
    /// Returns the current time base.
    uint32_t Jump(int64_t leastStep, bool isNew);
    /// Whether the step from time base `from` to the current one is one that the times of every stream show: back by
    /// more than a decoder holds a unit, or ahead by more than twice that. A unit of a stream whose times have not
    /// jumped since `from` then still belongs to `from`, however late it comes after the clock's step.
    bool IsShownByEveryStream(uint32_t from) const;
    /// The PCRs go on from the last reading. Until a new clock's line is found, that is where its line is measured
    /// from.
    void NoteReference();
    uint32_t GetCurrent() const { return m_Current; }
    /// The current time base may yet turn out to continue the one before, or its line is still being found.
    bool IsUnsettled() const { return m_IsUnsettled || !m_IsLineFound; }
    /// Ends an unsettled time base where the clock reads now, as when it settles nowhere for a second.
    void Stand();
    /// Where the clock reads now, when it has itself moved off its line into an unsettled time base; invalid otherwise,
    /// as when only the times of video or audio have jumped so far.
    Pcr ReadSteppedClock();
    /// How far the clock's line of time base `to` lies ahead of that of `from`, modulo the PCR's range; invalid when
    /// one of them is no longer known.
    Pcr GetStep(uint32_t from, uint32_t to) const;

    /// Brackets a producer's Observe and its queueing of the unit, which no change of time base may fall between.
    void BeginUnit() { ++m_Producing; }
    void EndUnit() { --m_Producing; }
    bool IsProducing() const { return m_Producing != 0; }

    // The sender's.
    uint32_t announced = 0;                 ///< the time base of the PCRs sent
    uint32_t announcing = 0;                ///< when not 0, the time base that the next PCR announces
    std::atomic<uint64_t> queuedPackets{0}; ///< in the media queue

    bool IsChanging() const { return m_Current != announced; }
    /// Nothing is left for the sender to do until the next news.
    bool IsIdle() const
    {
        return !IsChanging() && announcing == 0 && !m_HasContinued.load(std::memory_order_relaxed) && m_TakenUp.empty();
    }
    /// Takes the time bases that turned out to continue the announced one as announced.
    void TakeUpContinued();

private:
    /// A reading of the clock's offset from the local clock, in 27 MHz ticks.
    struct Reading_t {
        Pcr offset;
        uint64_t at = 0;
    };

    /// How the line is found where it is not known: the readings stay within `spread` for `time`.
    struct Finding_t {
        uint64_t spread = 0;
        uint64_t time = 0;
    };

    struct Line_t {
        uint32_t timeBase = UINT32_MAX;
        Pcr offset;
    };
    /// How many time bases' lines are known, the last ones.
    static constexpr size_t KNOWN_LINES = 8;
    /// How many time bases that continue the one before may wait for the sender.
    static constexpr size_t MAX_CONTINUED = 8;

    /// Reads the clock, when there is one, and follows it.
    Reading_t Read();
    void Follow(Reading_t const& reading);
    void FollowLine(Reading_t const& reading);
    void BeginUnsettled(Reading_t const& reading);
    void BeginTimeBase();
    void Track(Reading_t const& reading);
    bool IsGap(Reading_t const& settled) const;
    void Search(Reading_t const& reading);
    /// Ends the unsettled time base: it is a step to the reading or, without `isStep`, it continues the old line. With
    /// `isEarly`, before the step has been borne out: the next readings find its line.
    void Settle(Reading_t const& reading, bool isStep, bool isEarly = false);
    void NoteLine(uint32_t timeBase, Pcr const& offset);
    void TellNews()
    {
        if (m_News)
            m_News->fetch_add(1, std::memory_order_release);
    }

    unsigned const m_Key;
    std::atomic<uint32_t>* const m_News;
    mutable std::mutex m_Mutex; ///< guards the clock, the readings, the lines and the continued runs
    Stc const* m_Clock = nullptr;
    Reading_t m_Line; ///< where the current line is, as of its last reading
    std::atomic<bool> m_IsLineFound{false};
    uint64_t m_SearchSince = 0; ///< until the line is found
    Reading_t m_RunStart;       ///< the first of the readings that agree, until the line is found
    Finding_t m_Finding;
    Reading_t m_Candidate; ///< where the current unsettled time base reads
    uint64_t m_UnsettledSince = 0;
    std::array<Line_t, KNOWN_LINES> m_Lines{};
    std::vector<uint32_t> m_Continued; ///< the time bases that continue the one before, until the sender takes them
    std::atomic<bool> m_HasContinued{false};
    std::atomic<uint32_t> m_Current{0};
    std::atomic<bool> m_IsUnsettled{false};
    bool m_IsStepKnown = false; ///< the unsettled time base stands: video or audio jumped with it
    int64_t m_JumpStep = 0;     ///< the least step that video or audio told of as it jumped into the current one
    bool m_IsBackKnown = false; ///< video or audio went back into the current one
    bool m_IsNew = false;       ///< the clock's line has not been found since it was set
    std::atomic<uint32_t> m_Producing{0};
    std::vector<uint32_t> m_TakenUp; ///< the sender's, until it has announced the one before
};

} // namespace Vyr
