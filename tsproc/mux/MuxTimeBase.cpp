#include "tsproc/mux/MuxTimeBase.h"

#include <qen/Time.h>

#include <algorithm>

namespace Vyr {
namespace {

constexpr uint64_t TICKS_PER_MS = Pcr::CLOCK_FREQUENCY / 1000;
/// Drift allowed between two readings, as a part of the time between them: 1,000 ppm.
constexpr uint64_t DRIFT_DIVISOR = 1000;
/// Jitter allowed at the least.
constexpr uint64_t MIN_JITTER = TICKS_PER_MS / 2;
/// How long a line must hold before it stands.
constexpr uint64_t SETTLING_TIME = 10 * TICKS_PER_MS;
/// How long a clock may settle nowhere before it counts as jittery.
constexpr uint64_t MAX_UNSETTLED_TIME = 100 * TICKS_PER_MS;
/// A step undone within this time was jitter.
constexpr uint64_t LEARNING_TIME = Pcr::CLOCK_FREQUENCY;
/// The extra jitter that a jittery clock is allowed falls by one part of the time since: 1 ms in 10 s.
constexpr uint64_t JITTER_DECAY_DIVISOR = 10'000;

} // namespace

void MuxTimeBase::SetClock(Stc const* clock)
{
    std::lock_guard const lock(m_Mutex);
    m_Clock = clock;
    m_Line = {};
    m_IsLineFound = !clock; // without a clock there is no line to find
    m_Lines.fill({});
    m_IsUnsettled = false;
    m_Continued.clear();
    m_HasContinued = false;
    m_TakenUp.clear();
    m_Jitter = 0;
    m_BeforeStep = {};
}

uint32_t MuxTimeBase::Observe(bool isStep)
{
    std::lock_guard const lock(m_Mutex);
    if (m_Clock) {
        Pcr const time = m_Clock->GetCurrentTime();
        uint64_t const now = Qen::Time::GetTicks27M();
        Follow({time - Pcr(now), now});
    }
    if (isStep) {
        if (m_IsUnsettled)
            Settle(m_Candidate, true, true);
        m_Current.fetch_add(1);
        NoteLine(m_Current, m_Line.offset);
    }
    return m_Current;
}

void MuxTimeBase::Confirm()
{
    std::lock_guard const lock(m_Mutex);
    if (m_IsUnsettled)
        Settle(m_Candidate, true, true);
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
    for (Continued_t const& run : m_TakenUp)
        if (announcing == 0 && run.from == announced)
            announced = run.to;
    std::erase_if(m_TakenUp, [this](Continued_t const& run) { return run.to <= announced; });
}

void MuxTimeBase::Follow(Reading_t const& reading)
{
    if (!m_IsLineFound) { // it is, once a reading 10 ms later bears it out, or the search has taken too long
        if (!m_Line.offset.IsValid())
            m_SearchSince = reading.at;
        if (!m_Line.offset.IsValid() || !IsOn(m_Line, reading))
            m_LineFrom = reading.at;
        m_IsLineFound = reading.at - m_LineFrom >= SETTLING_TIME || reading.at - m_SearchSince >= MAX_UNSETTLED_TIME;
        m_Line = reading;
        NoteLine(m_Current, reading.offset);
        return;
    }
    if (IsOn(m_Line, reading)) { // drift; or, when unsettled, jitter
        if (m_IsUnsettled)
            return Settle(reading, false);
        m_Line = reading;
        NoteLine(m_Current, reading.offset);
        return;
    }
    if (!m_IsUnsettled && IsUndoingStep(reading)) { // the clock jitters by as much as it stepped
        LearnJitter(Pcr::AbsDiff(m_Line.offset, m_BeforeStep.offset).GetValue(), reading.at);
        m_BeforeStep = {};
        m_Line = reading;
        NoteLine(m_Current, reading.offset);
        return;
    }
    if (!m_IsUnsettled)
        return BeginUnsettled(reading);
    m_UnsettledSpread = std::max(m_UnsettledSpread, Pcr::AbsDiff(reading.offset, m_Line.offset).GetValue());
    if (IsOn(m_Candidate, reading)) {
        if (reading.at - m_Candidate.at >= SETTLING_TIME)
            Settle(reading, true);
        return;
    }
    if (reading.at - m_UnsettledSince >= MAX_UNSETTLED_TIME) {
        LearnJitter(m_UnsettledSpread, reading.at);
        return Settle(reading, false);
    }
    // Elsewhere again: what was put since the last reading read neither here nor on the old line.
    m_Candidate = reading;
    m_Current.fetch_add(1);
}

bool MuxTimeBase::IsOn(Reading_t const& line, Reading_t const& reading) const
{
    uint64_t const drift = (reading.at - std::min(line.at, reading.at)) / DRIFT_DIVISOR;
    return Pcr::AbsDiff(reading.offset, line.offset).GetValue() <= MIN_JITTER + GetJitter(reading.at) + drift;
}

bool MuxTimeBase::IsUndoingStep(Reading_t const& reading) const
{
    return m_BeforeStep.offset.IsValid() && reading.at - m_BeforeStep.at < LEARNING_TIME && IsOn(m_BeforeStep, reading);
}

uint64_t MuxTimeBase::GetJitter(uint64_t at) const
{
    uint64_t const decay = (at - std::min(m_JitterAt, at)) / JITTER_DECAY_DIVISOR;
    return m_Jitter > decay ? m_Jitter - decay : 0;
}

void MuxTimeBase::LearnJitter(uint64_t jitter, uint64_t at)
{
    m_Jitter = std::max(GetJitter(at), jitter);
    m_JitterAt = at;
}

void MuxTimeBase::BeginUnsettled(Reading_t const& reading)
{
    m_Candidate = reading;
    m_UnsettledSince = reading.at;
    m_UnsettledSpread = Pcr::AbsDiff(reading.offset, m_Line.offset).GetValue();
    m_SettledTimeBase = m_Current;
    m_Current.fetch_add(1);
    m_IsUnsettled = true;
}

void MuxTimeBase::Settle(Reading_t const& reading, bool isStep, bool isEarly)
{
    uint32_t const current = m_Current;
    uint32_t const continuedTo = isStep ? current - 1 : current;
    for (uint32_t timeBase = m_SettledTimeBase + 1; timeBase <= continuedTo; ++timeBase)
        NoteLine(timeBase, m_Line.offset);
    if (continuedTo != m_SettledTimeBase) {
        if (m_Continued.size() == MAX_CONTINUED) // the oldest is then announced as a step of nothing
            m_Continued.erase(m_Continued.begin());
        m_Continued.push_back({m_SettledTimeBase, continuedTo});
        m_HasContinued = true;
    }
    if (isStep)
        m_BeforeStep = {m_Line.offset, reading.at};
    m_Line = reading;
    if (isStep) {
        NoteLine(current, reading.offset);
        m_IsLineFound = !isEarly;
        m_LineFrom = m_SearchSince = reading.at;
    }
    m_IsUnsettled = false; // last, so that the sender finds the time bases continued once it finds them settled
}

void MuxTimeBase::NoteLine(uint32_t timeBase, Pcr const& offset)
{
    m_Lines[timeBase % KNOWN_LINES] = {timeBase, offset};
}

} // namespace Vyr
