#include "tsproc/mux/MuxTimeBase.h"

#include <qen/Time.h>

#include <algorithm>
#include <cstdlib>

namespace Vyr {
namespace {

constexpr uint64_t TICKS_PER_MS = Pcr::CLOCK_FREQUENCY / 1000;
/// How fast the line follows the readings, as a part of the time between them: 2,000 ppm, twice what a source's drift
/// and the slewing of the local clock together come to.
constexpr uint64_t FOLLOW_DIVISOR = 500;
/// A clock off its line has settled when it has read no further off by more than SETTLING_MOVE for SETTLING_TIME:
/// longer than PCRs may be apart, so that a clock recovered from them, which may move at each towards where it steps,
/// has moved as far as it goes.
constexpr uint64_t SETTLING_MOVE = TICKS_PER_MS;
constexpr uint64_t SETTLING_TIME = 150 * TICKS_PER_MS;
/// Where the line is not known after a step, it is where the clock reads a little later: once the readings have stayed
/// within a spread of the first of them for a while. A new clock may have read nothing yet, or begin with a transient:
/// its line is where it reads, no further off than jitter, for as long as a step takes to settle. Until then the PCRs
/// go on from the reading of the first, and a line found further off is a step from there.
constexpr uint64_t FINDING_SPREAD = 5 * TICKS_PER_MS;
constexpr uint64_t FINDING_TIME = 10 * TICKS_PER_MS;
/// An unsettled clock has come back to its line when it reads this close to it: one that sits just under the threshold
/// with some jitter would otherwise begin and continue a time base at every other reading.
constexpr uint64_t COMING_BACK = MuxTimeBase::STEP_THRESHOLD / 2;
/// A clock that settles nowhere for this long has stepped to its last reading.
constexpr uint64_t MAX_UNSETTLED_TIME = Pcr::CLOCK_FREQUENCY;

bool IsWithin(Pcr const& a, Pcr const& b, uint64_t distance)
{
    return Pcr::AbsDiff(a, b).GetValue() <= distance;
}

} // namespace

void MuxTimeBase::SetClock(Stc const* clock)
{
    std::lock_guard const lock(m_Mutex);
    m_Clock = clock;
    m_Line = m_RunStart = {};
    m_Finding = {MuxTimeBase::STEP_THRESHOLD, SETTLING_TIME};
    m_IsNew = true;
    m_IsStepKnown = false;
    m_IsLineFound = !clock; // without a clock there is no line to find
    m_Lines.fill({});
    m_IsUnsettled = false;
    m_Continued.clear();
    m_HasContinued = false;
    m_TakenUp.clear();
}

uint32_t MuxTimeBase::Observe()
{
    std::lock_guard const lock(m_Mutex);
    Read();
    return m_Current;
}

uint32_t MuxTimeBase::Jump(int64_t leastStep, bool isNew)
{
    std::lock_guard const lock(m_Mutex);
    Reading_t const reading = Read();
    if (isNew && m_IsUnsettled)
        Settle(m_Candidate, !IsGap(m_Candidate), true);
    if (isNew && m_Clock) { // which may be too small to tell from jitter, or not yet read
        BeginUnsettled(reading);
        m_IsStepKnown = true;
    } else if (isNew && leastStep < 0) { // without a clock, times that go ahead may have crossed a loss, and no more
        BeginTimeBase();
        NoteLine(m_Current, m_Line.offset);
    } else {
        m_IsStepKnown = m_IsUnsettled;
    }
    if (std::abs(leastStep) > std::abs(m_JumpStep))
        m_JumpStep = leastStep;
    m_IsBackKnown = m_IsBackKnown || leastStep < 0;
    return m_Current;
}

MuxTimeBase::Reading_t MuxTimeBase::Read()
{
    if (!m_Clock)
        return {};
    Pcr const time = m_Clock->GetCurrentTime();
    uint64_t const now = Qen::Time::GetTicks27M();
    Reading_t const reading{time - Pcr(now), now};
    Follow(reading);
    return reading;
}

void MuxTimeBase::NoteReference()
{
    std::lock_guard const lock(m_Mutex);
    if (m_IsNew && m_Line.offset.IsValid())
        NoteLine(m_Current, m_Line.offset);
}

bool MuxTimeBase::IsShownByEveryStream(uint32_t from) const
{
    std::lock_guard const lock(m_Mutex);
    uint32_t const current = m_Current;
    Line_t const& before = m_Lines[from % KNOWN_LINES];
    if (from >= current || before.timeBase != from || !before.offset.IsValid())
        return false;
    Pcr const now = m_IsUnsettled ? m_Candidate.offset : m_Line.offset;
    int64_t step = 0;
    if (now.IsValid())
        step = now.IsLaterThan(before.offset) ? int64_t((now - before.offset).GetValue())
                                              : -int64_t((before.offset - now).GetValue());
    if (m_IsUnsettled && from + 1 == current && std::abs(m_JumpStep) > std::abs(step)) // the clock may lag behind
        step = m_JumpStep;
    return step < -int64_t(MAX_HOLD) || step > 2 * int64_t(MAX_HOLD);
}

void MuxTimeBase::Stand()
{
    std::lock_guard const lock(m_Mutex);
    if (!m_IsUnsettled)
        return;
    Reading_t const reading = Read();
    if (m_IsUnsettled)
        Settle(reading, !IsGap(reading));
}

Pcr MuxTimeBase::ReadSteppedClock()
{
    std::lock_guard const lock(m_Mutex);
    if (!m_Clock || !m_IsUnsettled || IsWithin(m_Line.offset, m_Candidate.offset, STEP_THRESHOLD))
        return {};
    return m_Clock->GetCurrentTime();
}

Pcr MuxTimeBase::GetStep(uint32_t from, uint32_t to) const
{
    std::lock_guard const lock(m_Mutex);
    Line_t const& before = m_Lines[from % KNOWN_LINES];
    Line_t const& after = m_Lines[to % KNOWN_LINES];
    if (before.timeBase != from || after.timeBase != to || !before.offset.IsValid() || !after.offset.IsValid())
        return {};
    return after.offset - before.offset;
}

void MuxTimeBase::TakeUpContinued()
{
    if (m_HasContinued.load(std::memory_order_relaxed) && m_HasContinued.exchange(false)) {
        std::lock_guard const lock(m_Mutex);
        m_TakenUp.insert(m_TakenUp.end(), m_Continued.begin(), m_Continued.end());
        m_Continued.clear();
    }
    if (m_TakenUp.empty())
        return;
    for (uint32_t const timeBase : m_TakenUp) // in order
        if (announcing == 0 && timeBase == announced + 1)
            announced = timeBase;
    std::erase_if(m_TakenUp, [this](uint32_t timeBase) { return timeBase <= announced; });
    if (m_TakenUp.size() > MAX_CONTINUED) // the oldest are then announced as steps of nothing
        m_TakenUp.erase(m_TakenUp.begin(), m_TakenUp.end() - MAX_CONTINUED);
}

void MuxTimeBase::Follow(Reading_t const& reading)
{
    if (m_IsStepKnown)
        return Track(reading);
    if (!m_IsLineFound)
        return Search(reading);
    if (IsWithin(m_Line.offset, reading.offset, m_IsUnsettled ? COMING_BACK : STEP_THRESHOLD)) { // drift or jitter
        if (m_IsUnsettled)
            return Settle(reading, false);
        FollowLine(reading);
        return;
    }
    if (!m_IsUnsettled)
        return BeginUnsettled(reading);
    Track(reading);
}

/// Follows an unsettled clock to where it settles, and takes that for a step.
void MuxTimeBase::Track(Reading_t const& reading)
{
    if (IsGap(m_Candidate) && m_JumpStep > 0 && reading.offset.IsEarlierThan(m_Line.offset) &&
        !IsWithin(m_Line.offset, reading.offset, STEP_THRESHOLD)) { // times that went ahead, on a clock that steps back
        Settle({m_Line.offset, reading.at}, false);
        return BeginUnsettled(reading);
    }
    uint64_t const off = Pcr::AbsDiff(m_Line.offset, reading.offset).GetValue();
    if (off > Pcr::AbsDiff(m_Line.offset, m_Candidate.offset).GetValue() + SETTLING_MOVE)
        m_Candidate = reading; // still moving
    if (reading.at - m_Candidate.at < SETTLING_TIME && reading.at - m_UnsettledSince < MAX_UNSETTLED_TIME)
        return;
    Settle(reading, !IsGap(reading));
}

/// Times that went ahead may have left a gap, where the source lost units, unless the clock stepped past a step's
/// threshold. Times that went back are a step wherever the clock settles off the line that their units left, as it
/// was noted when the time base before began, beyond half that: within it, a unit came after the next one.
bool MuxTimeBase::IsGap(Reading_t const& settled) const
{
    if (!m_IsStepKnown)
        return false;
    if (!m_IsBackKnown)
        return IsWithin(m_Line.offset, settled.offset, STEP_THRESHOLD);
    Line_t const& before = m_Lines[(m_Current - 1) % KNOWN_LINES];
    Pcr const line = before.timeBase == m_Current - 1 && before.offset.IsValid() ? before.offset : m_Line.offset;
    return IsWithin(line, settled.offset, COMING_BACK);
}

void MuxTimeBase::Search(Reading_t const& reading)
{
    if (!m_Line.offset.IsValid())
        m_SearchSince = reading.at;
    if (!m_RunStart.offset.IsValid() || !IsWithin(m_RunStart.offset, reading.offset, m_Finding.spread))
        m_RunStart = reading;
    m_IsLineFound = reading.at - m_RunStart.at >= m_Finding.time || reading.at - m_SearchSince >= MAX_UNSETTLED_TIME;
    m_Line = reading;
    if (!m_IsNew)
        return NoteLine(m_Current, reading.offset);
    if (!m_IsLineFound)
        return;
    m_IsNew = false;
    Line_t const& first = m_Lines[m_Current % KNOWN_LINES]; // that the PCRs go on from, when one has been sent
    if (first.timeBase == m_Current && !IsWithin(first.offset, reading.offset, STEP_THRESHOLD))
        BeginTimeBase();
    NoteLine(m_Current, reading.offset);
}

/// Moves the line towards the reading, no faster than a clock drifts: jitter then moves it little, and either way.
void MuxTimeBase::FollowLine(Reading_t const& reading)
{
    uint64_t const most = (reading.at - std::min(m_Line.at, reading.at)) / FOLLOW_DIVISOR;
    Pcr const distance = Pcr::AbsDiff(m_Line.offset, reading.offset);
    Pcr const move(std::min(distance.GetValue(), most));
    m_Line.offset = reading.offset.IsLaterThan(m_Line.offset) ? m_Line.offset + move : m_Line.offset - move;
    m_Line.at = reading.at;
    NoteLine(m_Current, m_Line.offset);
}

void MuxTimeBase::BeginUnsettled(Reading_t const& reading)
{
    m_Candidate = reading;
    m_UnsettledSince = reading.at;
    BeginTimeBase();
    m_IsUnsettled = true;
}

void MuxTimeBase::BeginTimeBase()
{
    m_JumpStep = 0;
    m_IsBackKnown = false;
    m_Current.fetch_add(1);
    TellNews();
}

void MuxTimeBase::Settle(Reading_t const& reading, bool isStep, bool isEarly)
{
    uint32_t const current = m_Current;
    if (isStep) {
        m_Line = reading;
        NoteLine(current, reading.offset);
        m_IsLineFound = !isEarly;
        m_RunStart = reading;
        m_SearchSince = reading.at;
        m_Finding = {FINDING_SPREAD, FINDING_TIME};
    } else {                                     // the unsettled time base continues the one before
        if (m_Continued.size() == MAX_CONTINUED) // the oldest is then announced as a step of nothing
            m_Continued.erase(m_Continued.begin());
        m_Continued.push_back(current);
        m_HasContinued = true;
        FollowLine(reading);
    }
    m_IsStepKnown = m_IsNew = false;
    m_IsUnsettled = false; // last, so that the sender finds the time base continued once it finds it settled
    TellNews();
}

void MuxTimeBase::NoteLine(uint32_t timeBase, Pcr const& offset)
{
    m_Lines[timeBase % KNOWN_LINES] = {timeBase, offset};
}

} // namespace Vyr
