#include <vyr/media/sync/AuSync.h>

#include <qen/Log.h>

#include <algorithm>
#include <optional>

namespace Vyr {
namespace {

/// A time that goes back by less than this is taken for jitter, not for a new time line.
constexpr Pcr STEP_BACK_TOLERANCE(Pcr::BASE_FREQUENCY / 500, 0);
/// A clock that runs ahead of its pace by less than this was read late, or jittered, but did not step.
constexpr Pcr STEP_FORWARD_TOLERANCE(Pcr::BASE_FREQUENCY * 8 / 100, 0);
constexpr Pcr ZERO(0);

bool IsKnownEarlier(Pcr const& a, Pcr const& b)
{
    return a.IsValid() && b.IsValid() && a.IsEarlierThan(b);
}

bool IsStepBack(Pcr const& time, Pcr const& before)
{
    return time.IsValid() && IsKnownEarlier(time + STEP_BACK_TOLERANCE, before);
}

/// Whether a gap between two stamps is nearer to the units' spacing plus a step of `size` than to the spacing alone.
bool IsStampStepForward(Pcr const& gap, Pcr const& size, Pcr const& spacing)
{
    return gap.GetValue() >= spacing.GetValue() + size.GetValue() / 2;
}

/// How far the clock went on between two readings of one line; nothing for a reading that lagged within the tolerance.
Pcr GetInterval(Pcr const& from, Pcr const& to)
{
    if (!from.IsValid() || !to.IsValid())
        return Pcr();
    return from.IsEarlierThan(to) ? to - from : IsStepBack(to, from) ? Pcr() : Pcr(0);
}

/// How far `pts` lies ahead of `now`, in 27 MHz ticks; negative when behind.
int64_t GetLead(Pcr const& pts, Pcr const& now)
{
    return now.IsEarlierThan(pts) ? static_cast<int64_t>((pts - now).GetValue())
                                  : -static_cast<int64_t>((now - pts).GetValue());
}

bool IsInSyncRange(Pcr const& pts, Pcr const& now)
{
    uint64_t const distance = Pcr::AbsDiff(now, pts).GetBase();
    return distance >= AuSync::MIN_SYNC_DELTA && distance <= AuSync::MAX_SYNC_DELTA;
}

} // namespace

void AuSync::InsertAccessUnit(AccessUnit const& accessUnit)
{
    AccessUnit copy(accessUnit.GetData().Clone(), accessUnit.GetPts(), accessUnit.GetDts());
    Pcr const& pts = copy.GetPts();
    std::lock_guard const lock(m_Mutex);
    bool const isFirstSinceReading = !m_HasInsertedSinceReading;
    if (IsKnownEarlier(m_NewestPts, pts))
        ReturnToLine(pts);
    if (IsKnownEarlier(m_NewestPts, pts)) {
        uint64_t const gap = (pts - m_NewestPts).GetValue();
        // Only the units made since the last reading tell how long the clock went on since: the gap to the first may
        // reach back before it. Two units lost in a row still tell the time that passed; a wider gap may be a step
        // of the stamps, which counts as one spacing.
        uint64_t const spacing = GetSpacing().GetValue();
        if (std::exchange(m_HasInsertedSinceReading, true))
            m_PacedRun += spacing == 0 || gap <= 3 * spacing ? gap : spacing;
    }
    bool follows = false;
    if (IsStepBack(pts, m_NewestPts) && !UntimeStrays(pts)) {
        Qen::MyPrintf("%s()%d: Going backwards, a new time line begins", __func__, __LINE__);
        bool const isJitter =
            m_ClockLine > m_InsertLine && GetShiftSince(m_InsertLine).GetValue() < (m_NewestPts - pts).GetValue() / 2;
        if (isJitter) {
            // The clock stepped back ahead of the stamps by far less than they do now: that was jitter borne out by
            // a second lagging reading, not this step.
            m_LineShifts.pop_back();
            --m_ClockLine;
            m_LineShifts.back() = m_ClockShift;
        }
        m_StepBack = isJitter ? std::nullopt
                              : std::optional<StampStepBack_t>(
                                    {m_InsertLine + 1, m_ClockLine, m_ClockShift, m_StampStep, m_Leads, m_NextLead});
        m_StampStep = m_NewestPts - pts;
        ++m_InsertLine;
        m_Leads = {};
    } else if (IsAwaitingStampStepForward() && IsKnownEarlier(m_NewestPts, pts) && IsStampFollowing(pts)) {
        // The stamps follow the clock's step forward: they lead it as they did before. A gap of units lost leaves
        // them as far behind as the clock stepped, and those after it wait on the old line. Where a leap awaits
        // them, they may have stepped at a wider gap inserted since, and lost units hid it until now.
        follows = true;
    } else {
        if (isFirstSinceReading)
            ReviseShortfall(pts);
        NoteStampGap(pts);
    }
    if (pts.IsValid())
        m_NewestPts = pts;
    if (m_AccessUnits.size() > MAX_BUFFER_SIZE) {
        Qen::MyPrintf("%s()%d: Buffer overflow, popping AU", __func__, __LINE__);
        m_AccessUnits.pop_front();
    }
    m_AccessUnits.push_back({std::move(copy), m_InsertLine, m_LastNow, m_ClockShift});
    if (follows && m_Leap.lead.has_value())
        FollowStampStep(FindStampStep(m_Leap.size, m_Leap.before.now, m_Leap.lead));
    else if (follows)
        ++m_AccessUnits.back().line, ++m_InsertLine;
}

void AuSync::ReturnToLine(Pcr const& pts)
{
    std::optional<StampStepBack_t> const back = std::exchange(m_StepBack, std::nullopt);
    if (!back.has_value() || back->line != m_InsertLine || back->clockLine != m_ClockLine ||
        back->clockShift != m_ClockShift)
        return;
    size_t first = m_AccessUnits.size();
    while (first > 0 && m_AccessUnits[first - 1].line == m_InsertLine)
        --first;
    if (first == 0 || first == m_AccessUnits.size())
        return;
    Queued_t const& before = m_AccessUnits[first - 1];
    Pcr const& last = before.unit.GetPts();
    if (before.line + 1 != m_InsertLine || !IsKnownEarlier(last, pts) || (pts - last).GetBase() >= MIN_SYNC_DELTA)
        return;
    // A step back by less than two spacings also comes out ahead of that unit, but not a whole number of spacings on.
    uint64_t const spacing = GetSpacing().GetValue();
    uint64_t const off = spacing == 0 ? 0 : (pts - last).GetValue() % spacing;
    if (spacing == 0 || (pts - last).GetValue() + STEP_BACK_TOLERANCE.GetValue() < spacing ||
        std::min(off, spacing - off) > STEP_BACK_TOLERANCE.GetValue())
        return;
    for (size_t index = first; index < m_AccessUnits.size(); ++index)
        if (!m_AccessUnits[index].unit.GetPts().IsValid() || m_AccessUnits[index].unit.GetPts().IsLaterThan(last))
            return;
    // The stamps went on from the unit before the step within a second: the units behind it were copies, or came
    // late. They stay on the line, as late as they are, and nothing the step changed holds.
    Qen::MyPrintf("%s()%d: The time line goes on, the units behind it were late", __func__, __LINE__);
    for (size_t index = first; index < m_AccessUnits.size(); ++index)
        m_AccessUnits[index].line = before.line;
    m_InsertLine = before.line;
    m_StampStep = back->stampStep;
    m_Leads = back->leads;
    m_NextLead = back->nextLead;
    m_NewestPts = last;
}

bool AuSync::UntimeStrays(Pcr const& pts)
{
    Pcr const pace = GetPace();
    if (m_Leap.before.now.IsValid() || !pace.IsValid() || !m_LastNow.IsValid())
        return false;
    size_t first = m_AccessUnits.size();
    while (first > 0 && IsStepBack(pts, m_AccessUnits[first - 1].unit.GetPts()))
        --first;
    Queued_t const& before = first > 0 ? m_AccessUnits[first - 1] : m_LastOut;
    Pcr const& last = before.unit.GetPts();
    // While a step back of the clock awaits the next reading, which may show that it lagged, the clock is taken to be
    // where it was before, and each unit inserted since is measured from the reading before: by up to an interval more.
    bool const isPending = m_BeforeStep.now.IsValid();
    auto const readingOf = [&](Pcr const& reading) {
        return isPending && reading == m_LastNow ? m_BeforeStep.now : reading;
    };
    // Leads over readings between which the clock stepped tell nothing of the stamps.
    Pcr const shift = isPending ? m_BeforeStep.shift : m_ClockShift;
    auto const isSameClock = [&](Queued_t const& queued) {
        return queued.readAtInsert.IsValid() &&
               (isPending && queued.readAtInsert == m_LastNow ? m_BeforeStep.shift : queued.shiftAtInsert) == shift;
    };
    uint64_t const clockLine = isPending ? m_BeforeStep.line : m_ClockLine;
    // The units ran ahead on the line of the unit before them, or, half the circle away and so behind it as well,
    // began a line of their own, which `pts` then takes up. Only where the clock is on either line do the leads over
    // the readings tell which of them is off it.
    bool const isOnLine = before.line == m_InsertLine || before.line + 1 == m_InsertLine;
    if (first == m_AccessUnits.size() || !isOnLine || (clockLine != m_InsertLine && clockLine != before.line) ||
        !isSameClock(before) || !IsKnownEarlier(last, pts) || (pts - last).GetBase() >= MIN_SYNC_DELTA)
        return false;
    // Units of one line lead the reading before them by their producer's latency and up to an interval between
    // readings, give or take what the readings jitter. `pts` does, as the unit before the others does; they each lead
    // by more, and were made before it: they ran ahead of the line.
    int64_t const lead = GetLead(last, readingOf(before.readAtInsert));
    int64_t const slack = static_cast<int64_t>(pace.GetValue() * (isPending ? 2 : 1) + GetSpacing().GetValue() * 3 / 2);
    if (GetLead(pts, readingOf(m_LastNow)) + slack < lead)
        return false;
    for (size_t index = first; index < m_AccessUnits.size(); ++index) {
        Queued_t const& queued = m_AccessUnits[index];
        // Far enough ahead, a stamp lies behind the reading the short way round: its lead is measured by way of
        // `pts`, which it lies ahead of.
        if (queued.line != m_InsertLine || !isSameClock(queued) ||
            GetLead(queued.unit.GetPts(), pts) + GetLead(pts, readingOf(queued.readAtInsert)) <= lead + slack)
            return false;
    }
    m_NewestPts = last;
    for (size_t index = first; index < m_AccessUnits.size(); ++index) {
        Qen::MyPrintf("%s()%d: A time stamp ran ahead of its line, the unit leaves untimed", __func__, __LINE__);
        m_AccessUnits[index].unit = AccessUnit(m_AccessUnits[index].unit.GetData(), Pcr(), Pcr());
    }
    return true;
}

bool AuSync::GetAccessUnit(AccessUnit& result, Pcr const& now)
{
    result = AccessUnit();
    std::lock_guard const lock(m_Mutex);
    FollowClock(now);
    if (m_AccessUnits.empty())
        return false;

    Pcr const pts = GetDueTime(m_AccessUnits.front());
    bool const isTimed = m_AccessUnits.size() < MAX_BUFFER_SIZE && pts.IsValid() && now.IsValid();
    if (isTimed && (m_Synced || IsInSyncRange(pts, now))) {
        if (pts.IsLaterThan(now)) {
            m_Synced = true;
            return false;
        }
        if (!m_Synced) {
            Qen::MyPrintf("%s()%d: AU is already late, skip to catch up", __func__, __LINE__);
            while (!m_AccessUnits.empty() && IsKnownEarlier(GetDueTime(m_AccessUnits.front()), now))
                m_AccessUnits.pop_front();
            if (m_AccessUnits.empty()) {
                Qen::MyPrintf("%s()%d: No more AUs to sync", __func__, __LINE__);
                return false;
            }
        }
    }
    Queued_t& front = m_AccessUnits.front();
    if (front.unit.GetPts().IsValid())
        m_LastOut = {AccessUnit({}, front.unit.GetPts(), {}), front.line, front.readAtInsert, front.shiftAtInsert};
    result = std::move(front.unit);
    m_AccessUnits.pop_front();
    return true;
}

void AuSync::Clear()
{
    std::lock_guard const lock(m_Mutex);
    m_AccessUnits.clear();
}

void AuSync::FollowClock(Pcr const& now)
{
    if (now.IsValid() && now != m_LastNow)
        FollowReading(now);
    if (IsAwaitingStampStepForward() && m_ClockStepAt.IsValid() &&
        IsKnownEarlier(m_ClockStepAt + Pcr(MAX_SYNC_DELTA, 0), now)) {
        // The stamps did not follow: the units from here on are timed by the clock, and lead it by as much less.
        m_InsertLine = m_ClockLine;
        m_Leads = {};
    }
    while (!m_AccessUnits.empty() && m_AccessUnits.front().line > m_ClockLine) {
        // The stream stepped, but the clock did not.
        ++m_ClockLine;
        m_LineShifts.push_back(m_ClockShift);
    }
    uint64_t const oldest =
        std::min({m_ClockLine, m_InsertLine, m_AccessUnits.empty() ? m_ClockLine : m_AccessUnits.front().line});
    for (; m_FirstLine < oldest; ++m_FirstLine)
        m_LineShifts.pop_front();
}

void AuSync::FollowReading(Pcr const& now)
{
    SettleLeap(now);
    ApplyBound(now);
    uint64_t const span = SettleStepBack(now);
    Pcr const pace = GetPace();
    if (IsStepBack(now, m_LastNow)) {
        FollowStepBack(now, span);
    } else if (pace.IsValid() &&
               IsKnownEarlier(m_LastNow + Pcr(pace.GetValue() * span) + STEP_FORWARD_TOLERANCE, now)) {
        // A leap that is no step was a late reading, which tells nothing of the pace.
        FollowStepForward(now, Pcr(pace.GetValue() * span));
    } else {
        Pcr const interval = GetInterval(m_LastNow, now);
        m_PreviousInterval = m_LastInterval;
        m_LastInterval = interval.IsValid() ? Pcr(interval.GetValue() / span) : interval;
    }
    TakeReading(now);
    if (m_ClockLine == m_InsertLine && !m_Leap.before.now.IsValid() && !m_BeforeStep.now.IsValid() &&
        m_NewestPts.IsValid()) {
        m_Leads[m_NextLead] = GetLead(m_NewestPts, now);
        m_NextLead = (m_NextLead + 1) % m_Leads.size();
    }
}

void AuSync::TakeReading(Pcr const& now)
{
    m_LastNow = now;
    m_PacedRunAtReading = m_PacedRun;
    m_HasInsertedSinceReading = false;
}

Pcr AuSync::GetElapsed(Pcr const& advance) const
{
    uint64_t const run = m_PacedRun - m_PacedRunAtReading;
    return Pcr(std::max(advance.GetValue(), run - (run * MAX_DRIFT_PPM + 999'999) / 1'000'000));
}

uint64_t AuSync::SettleStepBack(Pcr const& now)
{
    ClockLine_t const before = std::exchange(m_BeforeStep, {});
    Leap_t leap = std::exchange(m_LeapBeforeStep, {});
    if (!before.now.IsValid() || before.line < m_FirstLine)
        return 1;
    if (IsStepBack(now, before.now) && !IsStepBack(now, m_LastNow))
        return 1; // Borne out by a reading that went on from it.
    // Back on the line from before the step, or stepping away from it only now: the reading at the step lagged, and
    // changed nothing, not even a leap that awaits the stamps.
    m_Leap = std::move(leap);
    m_LastNow = before.now;
    m_LastInterval = before.lastInterval;
    m_PreviousInterval = before.previousInterval;
    RestoreClockLine(before);
    return before.span + 1;
}

void AuSync::SettleLeap(Pcr const& now)
{
    if (!m_Leap.before.now.IsValid())
        return;
    if (m_InsertLine != m_Leap.insertLine || m_Leap.before.line < m_FirstLine) {
        m_Leap = {}; // The stamps stepped, or were given up on.
        return;
    }
    int64_t const lead = GetLead(m_NewestPts, now);
    if (!HasUsualLead(lead, m_Leap.lead)) {
        m_Leap.shortfall = std::min(m_Leap.shortfall, *m_Leap.lead - lead);
        return;
    }
    // The stamps lead the clock as they did before it leapt. Over a gap as wide as the leap they followed its step;
    // without one, the process stalled, and the producer's backlog came in after the clock was read.
    // A gap since the leap as wide as a spacing and half the leap, after which the stamps fell a little short of their
    // usual lead, rules a stall out all the same: the stamps followed there, and the units before it wait for that.
    size_t first = FindStampStep(m_Leap.size, m_Leap.before.now, m_Leap.lead);
    if (first == m_AccessUnits.size())
        first = FindGapSinceLeap();
    if (first < m_AccessUnits.size())
        FollowStampStep(first);
    else
        RestoreClockLine(m_Leap.before);
    m_Leap = {};
}

size_t AuSync::FindGapSinceLeap() const
{
    Pcr const spacing = GetSpacing();
    return FindWidestGap([&](Queued_t const& queued, Queued_t const&, Pcr const& gap) -> uint64_t {
        if (!IsKnownEarlier(m_Leap.before.now, queued.readAtInsert) || !IsStampStepForward(gap, m_Leap.size, spacing))
            return 0;
        return gap.GetValue();
    });
}

template <typename Score>
size_t AuSync::FindWidestGap(Score const& score) const
{
    Queued_t const* previous = m_LastOut.unit.GetPts().IsValid() ? &m_LastOut : nullptr;
    size_t found = m_AccessUnits.size();
    uint64_t widest = 0;
    for (size_t index = 0; index < m_AccessUnits.size(); ++index) {
        Queued_t const& queued = m_AccessUnits[index];
        Pcr const& pts = queued.unit.GetPts();
        if (!pts.IsValid())
            continue;
        if (previous != nullptr && queued.line == m_InsertLine && previous->line == m_InsertLine &&
            IsKnownEarlier(previous->unit.GetPts(), pts)) {
            uint64_t const value = score(queued, *previous, pts - previous->unit.GetPts());
            if (value > widest) {
                found = index;
                widest = value;
            }
        }
        previous = &queued;
    }
    return found;
}

AuSync::ClockLine_t AuSync::GetClockLine(uint64_t span) const
{
    return {m_LastNow,   m_LastInterval, m_PreviousInterval,  span,
            m_ClockLine, m_ClockShift,   m_LineShifts.back(), m_ClockStepAt};
}

void AuSync::RestoreClockLine(ClockLine_t const& before)
{
    m_ClockLine = before.line;
    m_ClockShift = before.shift;
    m_LineShifts.resize(m_ClockLine - m_FirstLine + 1);
    m_LineShifts.back() = before.lineShift;
    m_ClockStepAt = before.stepAt;
}

Pcr AuSync::GetPace() const
{
    if (!m_LastInterval.IsValid() || !m_PreviousInterval.IsValid())
        return Pcr();
    Pcr const pace = std::max(m_LastInterval, m_PreviousInterval,
                              [](Pcr const& a, Pcr const& b) { return a.GetValue() < b.GetValue(); });
    return pace.GetBase() < MIN_SYNC_DELTA ? pace : Pcr();
}

void AuSync::FollowStepBack(Pcr const& now, uint64_t span)
{
    // The clock went on for about as long as between the two readings before, or, over a pause of the readings, at
    // least as long as the stamps went on meanwhile.
    Pcr advance(0);
    if (m_LastInterval.IsValid() && m_LastInterval.GetBase() < MIN_SYNC_DELTA)
        advance = m_LastInterval;
    m_BeforeStep = GetClockLine(span);
    m_LeapBeforeStep = std::exchange(m_Leap, {});
    TakeClockStep(m_LastNow + GetElapsed(Pcr(advance.GetValue() * span)) - now, now);
}

void AuSync::TakeClockStep(Pcr const& step, Pcr const& now)
{
    m_ClockShift += step;
    bool const isShort = m_InsertLine > m_ClockLine && m_StampStep.IsValid() && step.IsLaterThan(ZERO) &&
                         step.GetValue() < m_StampStep.GetValue() / 2;
    if (m_ClockLine > m_InsertLine || isShort) {
        // Once more before the time stamps step, the queued units' line lies further away. Far less than the step
        // of the stamps ahead, the clock has wandered, and has yet to follow them.
        m_LineShifts.back() = m_ClockShift;
    } else {
        ++m_ClockLine;
        m_LineShifts.push_back(m_ClockShift);
    }
    // The readings keep their pace across the step, so a second leap soon after it is measured as the first was.
    m_ClockStepAt = now;
}

void AuSync::FollowStepForward(Pcr const& now, Pcr const& advance)
{
    Pcr const elapsed = GetElapsed(advance);
    if (!IsKnownEarlier(m_LastNow + elapsed, now))
        return;
    Pcr const size = now - (m_LastNow + elapsed);
    // Within twice the units' spacing, a step and a reading that came late look alike to the stamps.
    if (size.GetValue() < 2 * GetSpacing().GetValue())
        return;
    std::optional<int64_t> const usual = GetUsualLead();
    // Stamps that lead the clock as they did before it leapt kept pace with it, or followed its step; stamps that
    // do not lead it as far may yet step, or the producer's backlog may yet come in.
    bool const isCaughtUp = HasUsualLead(GetLead(m_NewestPts, now), usual);
    size_t const first = FindStampStep(size, m_LastNow, isCaughtUp ? usual : std::nullopt);
    bool const isLeap = first == m_AccessUnits.size();
    if (isLeap && isCaughtUp)
        return;
    m_Leap = isLeap && usual.has_value()
                 ? Leap_t{GetClockLine(1), m_InsertLine, usual, size, *usual - GetLead(m_NewestPts, now)}
                 : Leap_t{};
    TakeClockStep(ZERO - size, now);
    if (!isLeap)
        FollowStampStep(first);
}

void AuSync::FollowStampStep(size_t first)
{
    if (m_Leap.lead.has_value() && first < m_AccessUnits.size())
        BoundLeap(m_AccessUnits[first], first > 0 ? m_AccessUnits[first - 1] : m_LastOut);
    // The units from there on are on the clock's new line, and the lead that the stamps showed before the clock
    // followed them is gone.
    m_Leads = {};
    for (auto queued = m_AccessUnits.begin() + static_cast<std::ptrdiff_t>(first); queued != m_AccessUnits.end();
         ++queued)
        ++queued->line;
    ++m_InsertLine;
}

void AuSync::BoundLeap(Queued_t const& after, Queued_t const& before)
{
    Pcr const& pts = after.unit.GetPts();
    Pcr const& previous = before.unit.GetPts();
    if (!IsKnownEarlier(previous, pts) || !after.readAtInsert.IsValid())
        return;
    // The stamps stepped by no more than the gap less a spacing, and their producer's latency is at most their usual
    // lead, as the clock may have drifted since, and the spacing by which the newest stamp may have been old at each
    // reading. The unit after the gap, made before the next reading, leads it by that latency and the stamps' step,
    // less the clock's, at the most.
    int64_t const drift = *m_Leap.lead - GetLeadSinceLeap(after.readAtInsert);
    m_Bound = {pts, static_cast<int64_t>((pts - previous).GetValue()) + *m_Leap.lead + drift, m_ClockLine};
}

void AuSync::ApplyBound(Pcr const& now)
{
    Bound_t const bound = std::exchange(m_Bound, {});
    // A reading that steps back tells nothing of the lead; the clock's step stays at the most it can be.
    if (!bound.pts.IsValid() || bound.line != m_ClockLine || bound.line == m_FirstLine || IsStepBack(now, m_LastNow))
        return;
    Pcr const shift = GetShiftSince(bound.line - 1);
    if (!ZERO.IsLaterThan(shift))
        return;
    int64_t const most = bound.base - GetLead(bound.pts, now);
    if (most < 0 || most >= static_cast<int64_t>((ZERO - shift).GetValue()))
        return;
    // The rest of the leap was a pause of the readings, as in a stall of the whole process.
    Pcr const lesser = ZERO - shift - Pcr(static_cast<uint64_t>(most));
    m_ClockShift += lesser;
    m_LineShifts.back() += lesser;
}

size_t AuSync::FindStampStep(Pcr const& size, Pcr const& pausedAt, std::optional<int64_t> const& usual) const
{
    Pcr const spacing = GetSpacing();
    return FindWidestGap([&](Queued_t const& queued, Queued_t const& previous, Pcr const& gap) -> uint64_t {
        Pcr const& pts = queued.unit.GetPts();
        uint64_t leap = 0;
        if (IsKnownEarlier(pausedAt, queued.readAtInsert) && m_Leap.before.now == pausedAt) {
            // Inserted after the leap, which the stamps have caught up with since: a gap of two spacings or
            // more beyond the pace, about as wide as the stamps' shortfall, after which the unit led the reading
            // before it as usual, is where they followed a step, and the units before it wait for it. A unit
            // after a gap of lost units leads the clock by the step less, and one of a backlog by less still.
            if (gap.GetValue() >= 3 * spacing.GetValue() &&
                static_cast<int64_t>((gap - spacing).GetValue() + spacing.GetValue() * 3 / 2) >= m_Leap.shortfall &&
                GetLead(pts, queued.readAtInsert) + static_cast<int64_t>(spacing.GetValue() / 2) >=
                    GetLeadSinceLeap(queued.readAtInsert))
                leap = (gap - spacing).GetValue();
        } else if (queued.readAtInsert != pausedAt) {
            // A unit lost leaves a gap as well, but the stamps then lead the clock by as much as before.
            Pcr const lead = GetInterval(previous.readAtInsert, queued.readAtInsert);
            leap = lead.IsValid() && lead.GetValue() <= gap.GetValue() ? (gap - lead).GetValue() : 0;
            if (!IsStampStepForward(gap, size, spacing) || leap < size.GetValue() / 2)
                leap = 0;
        } else if (usual.has_value() && gap.GetValue() >= 3 * spacing.GetValue() &&
                   GetLead(pts, queued.readAtInsert) >= *usual + static_cast<int64_t>(spacing.GetValue() * 3 / 2)) {
            // Inserted over the pause in the readings, which tell nothing of the time between the two: a gap
            // of two spacings or more beyond the pace is the step, as long as the stamps came out of the pause
            // with their usual lead, and the unit after the gap leads the reading before the pause by more than
            // that. Units lost leave the stamps short of their lead, and so does a step they have yet to follow;
            // a unit made soon after that reading and a gap of units lost before it lead it by no more. The
            // leap may have been measured long, by stamps old at either end of the pause.
            leap = (gap - spacing).GetValue();
        }
        return leap;
    });
}

std::optional<int64_t> AuSync::GetUsualLead() const
{
    std::optional<int64_t> usual;
    for (std::optional<int64_t> const& lead : m_Leads)
        if (lead.has_value() && (!usual.has_value() || *lead > *usual))
            usual = lead;
    return usual;
}

bool AuSync::HasUsualLead(int64_t lead, std::optional<int64_t> const& usual) const
{
    // The newest stamp at a reading is up to a spacing old, or more once units are lost; a step that the stamps have
    // yet to follow leaves them more than two spacings short, as a leap of less is taken for a late reading.
    return usual.has_value() && lead + static_cast<int64_t>(GetSpacing().GetValue() * 3 / 2) >= *usual;
}

bool AuSync::IsStampFollowing(Pcr const& pts) const
{
    Pcr const gap = pts - m_NewestPts;
    if (!m_Leap.lead.has_value())
        return IsStampStepForward(gap, ZERO - GetShiftSince(m_InsertLine), GetSpacing());
    // The stamps step by as much as they fell short of their usual lead since the leap, and a unit inserted since the
    // last reading is no older than the time since: it leads the clock at least as far as the producer usually
    // does. A gap of units lost leaves the stamps short of it by the step; in a backlog, one is as wide as the
    // run lost. The leap may have been measured long, which tells nothing.
    int64_t const slack = static_cast<int64_t>(GetSpacing().GetValue() / 2);
    return gap.GetValue() >= 3 * GetSpacing().GetValue() &&
           static_cast<int64_t>((gap - GetSpacing()).GetValue()) + 3 * slack >= m_Leap.shortfall &&
           GetLead(pts, m_LastNow) + slack >= GetLeadSinceLeap(m_LastNow);
}

int64_t AuSync::GetLeadSinceLeap(Pcr const& at) const
{
    // A clock that runs faster than the stamps shrinks their lead as time passes since the leap.
    Pcr const since = GetInterval(m_Leap.before.now + m_Leap.size, at);
    uint64_t const drift = since.IsValid() ? since.GetValue() * MAX_DRIFT_PPM / 1'000'000 : 0;
    return *m_Leap.lead - static_cast<int64_t>(drift);
}

bool AuSync::IsAwaitingStampStepForward() const
{
    return m_ClockLine > m_InsertLine && ZERO.IsLaterThan(GetShiftSince(m_InsertLine));
}

void AuSync::ReviseShortfall(Pcr const& pts)
{
    uint64_t const spacing = GetSpacing().GetValue();
    if (!m_Leap.lead.has_value() || !IsKnownEarlier(m_NewestPts, pts) || spacing == 0)
        return;
    // Units lost after the newest stamp at the last reading may have been made before it: the stamps then led the
    // clock by as much more, and fell short of their usual lead by as much less, than that stamp tells.
    uint64_t const gap = (pts - m_NewestPts).GetValue();
    if (gap > 3 * spacing)
        return;
    int64_t const lead = GetLead(m_NewestPts, m_LastNow) + static_cast<int64_t>(gap - spacing);
    m_Leap.shortfall = std::min(m_Leap.shortfall, *m_Leap.lead - lead);
}

void AuSync::NoteStampGap(Pcr const& pts)
{
    if (IsKnownEarlier(m_NewestPts, pts) && (pts - m_NewestPts).GetBase() < MIN_SYNC_DELTA) {
        m_Gaps[m_NextGap] = pts - m_NewestPts;
        m_NextGap = (m_NextGap + 1) % m_Gaps.size();
    }
}

Pcr AuSync::GetSpacing() const
{
    Pcr spacing;
    for (Pcr const& gap : m_Gaps)
        if (gap.IsValid() && (!spacing.IsValid() || gap.GetValue() < spacing.GetValue()))
            spacing = gap;
    return spacing.IsValid() ? spacing : ZERO;
}

Pcr AuSync::GetShiftSince(uint64_t line) const
{
    return m_ClockShift - m_LineShifts[line - m_FirstLine];
}

Pcr AuSync::GetDueTime(Queued_t const& queued) const
{
    Pcr const& pts = queued.unit.GetPts();
    if (queued.line == m_ClockLine || !pts.IsValid())
        return pts;
    if (queued.line > m_ClockLine || queued.line < m_FirstLine)
        return Pcr();
    // The clock has stepped since this unit's time line: it is due when the clock of its line would have reached it.
    // A step back that no reading has borne out yet may be one that lagged: until the next, it moves no unit earlier.
    Pcr const shift = GetShiftSince(queued.line);
    return m_BeforeStep.now.IsValid() ? pts - shift + (m_ClockShift - m_BeforeStep.shift) : pts - shift;
}

} // namespace Vyr
