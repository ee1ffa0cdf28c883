#include <vyr/es/core/SyncWordDefragmenter.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Vyr {

namespace {

// Looking again at what refused frames held may cost this many times the bytes received, and no more than this much
// at once: enough for every frame inside the largest that a codec announces, and linear work for any input.
constexpr uint64_t RESCAN_BYTES_PER_BYTE = 4;
constexpr uint64_t MAX_RESCAN_BYTES = uint64_t{64} << 20;

/// The PES packets that may begin within a frame that is held, far more than any stream has: each takes a
/// transport packet, so that the cap costs only hostile input its time stamps.
constexpr size_t MAX_MARKS = 1 << 16;

/// The running mean of a unit's size weighs the last one by this.
constexpr uint64_t MEAN_WEIGHT = 16;

size_t GetSteadySize(std::array<uint8_t, 8> const& steady)
{
    auto const last = std::find_if(steady.rbegin(), steady.rend(), [](uint8_t bits) { return bits != 0; });
    return std::max<size_t>(2, static_cast<size_t>(steady.rend() - last));
}

} // namespace

SyncWordDefragmenter::SyncWordDefragmenter(SyncWord_t syncWord)
    : m_SyncWord(syncWord), m_SteadySize(GetSteadySize(syncWord.steady))
{}

void SyncWordDefragmenter::PutFragment(Fragment const& fragment)
{
    if (fragment.FollowsLoss()) [[unlikely]]
        AfterLoss();
    if (fragment.GetPts().IsValid())
        AddMark(fragment.GetPts());
    ByteSlice const& data = fragment.GetData();
    uint64_t const start = m_FragmentStart = m_Received;
    m_Received += data.size();
    m_SourceEnd = m_Received;
    m_RescanAllowance = std::min(MAX_RESCAN_BYTES, m_RescanAllowance + RESCAN_BYTES_PER_BYTE * data.size());
    for (ByteView bytes = data; !bytes.empty();) {
        bytes = Step(bytes);
        if (!m_Rescan.empty()) {
            size_t const done = data.size() - bytes.size();
            LookAgain({data.Sub(done), start + done});
            break;
        }
    }
    CountPesBytes(fragment);
    // The data ends where a frame that began in it does.
    if (m_PesRemaining == 0 && m_HeaderFill == 0 && m_FrameStart >= m_PesStart)
        ReleaseAgreeingFrame();
}

void SyncWordDefragmenter::Drain()
{
    EndBytes();
    ForgetOldMarks();
}

// The bytes received end here, for now: no frame is joined from the bytes before and those after.
void SyncWordDefragmenter::EndBytes()
{
    // An unfinished frame may be a damaged length that holds whole frames: it is refused, and they are looked for.
    while (!m_Frame.empty() && !IsHoldingFrame()) {
        m_Frame = m_Frame.Sub(0, m_FrameFill);
        RefuseHeldFrame();
        LookAgain({});
    }
    if (m_TakenEnd == UNKNOWN && m_Tentative.empty() && IsHoldingFrame() && BeginsPesPacket(m_FrameStart))
        Take(std::exchange(m_Frame, {}), m_FrameStart); // the only frame of a stream, as its PES packet gave it
    ReleaseAgreeingFrame();
    m_HeaderFill = 0;
    m_Frame = m_Tentative = {};
    m_Locked = false;
    m_PesRemaining = UNKNOWN;
    m_AccountedEnd = m_LastUnitStart = UNKNOWN; // what was forgotten may have held anything
}

// Out of line, so that the fragments that follow on pay for none of it.
[[gnu::cold, gnu::noinline]] void SyncWordDefragmenter::AfterLoss()
{
    EndBytes();
    OnLoss();
    // The length of the PES packet that was open no longer tells where it ends, and a PTS that came before the loss
    // belongs to a frame before it: how many frames went, nothing tells.
    m_PesEnds.clear();
    m_Marks.clear();
    LoseTime();
}

void SyncWordDefragmenter::LoseTime()
{
    m_Lost = {};
    m_NextPts.SetInvalid();
    m_IsTimeLost = true;
}

// Marks are forgotten only as new ones come, which keeps them out of the path of each byte.
void SyncWordDefragmenter::AddMark(Pcr const& pts)
{
    if (!m_Marks.empty() && m_Marks.back().position == m_Received)
        m_Marks.pop_back(); // a PES packet without payload
    ForgetOldMarks();
    if (m_Marks.size() == MAX_MARKS)
        m_Marks.pop_front();
    m_Marks.push_back({m_Received, pts});
}

bool SyncWordDefragmenter::BeginsPesPacket(uint64_t position) const
{
    return std::ranges::any_of(m_Marks, [&](Mark_t const& mark) { return mark.position == position; });
}

uint64_t SyncWordDefragmenter::GetOldestHeld() const
{
    return !m_Tentative.empty() ? m_TentativeStart
           : !m_Frame.empty()   ? m_FrameStart
           : m_HeaderFill > 0   ? m_HeaderStart
                                : m_Received;
}

// Only a mark that the bytes still held may reach is kept, and the last one before them.
void SyncWordDefragmenter::ForgetOldMarks()
{
    if (m_Marks.size() < 2)
        return;
    uint64_t const oldest = GetOldestHeld();
    while (m_Marks.size() > 1 && m_Marks[1].position <= oldest)
        m_Marks.pop_front();
}

void SyncWordDefragmenter::CountPesBytes(Fragment const& fragment)
{
    // What follows the end of a PES packet without announcing a length of its own has an unknown end.
    if (fragment.GetPesLength() != 0 || fragment.GetPts().IsValid())
        m_PesStart = m_Received - fragment.GetSize();
    if (fragment.GetPesLength() != 0) {
        m_PesRemaining = fragment.GetPesLength();
        AddPesEnd(m_PesStart + m_PesRemaining);
    } else if (fragment.GetPts().IsValid() || m_PesRemaining == 0)
        m_PesRemaining = UNKNOWN;
    if (m_PesRemaining == UNKNOWN)
        return;
    if (fragment.GetSize() > m_PesRemaining) [[unlikely]] {
        // Bytes run on past the end that the length gave, so bytes of the stream were lost unseen, or the length was
        // damaged: it no longer tells where the packet ends.
        if (!m_PesEnds.empty() && m_PesEnds.back().end == m_Received - fragment.GetSize() + m_PesRemaining)
            m_PesEnds.pop_back();
        m_PesRemaining = UNKNOWN;
        return;
    }
    m_PesRemaining -= fragment.GetSize();
}

// Without a next header to agree with, a whole frame is taken when the frame before it does. After a loss that is
// the one found before it, otherwise the last one taken.
void SyncWordDefragmenter::ReleaseAgreeingFrame()
{
    if (!IsHoldingFrame())
        return;
    ByteView const before = !m_Tentative.empty()    ? ByteView(m_Tentative)
                            : m_TakenEnd != UNKNOWN ? ByteView(m_TakenHeader)
                                                    : ByteView();
    if (before.empty() || !Agree(m_Frame, before, m_SteadySize))
        return;
    if (!m_Tentative.empty())
        Take(std::exchange(m_Tentative, {}), m_TentativeStart);
    Take(std::exchange(m_Frame, {}), m_FrameStart);
    m_Locked = true;
}

// The bytes of a refused frame are looked at again before the rest.
void SyncWordDefragmenter::LookAgain(Rescan_t rest)
{
    if (!rest.bytes.empty())
        m_Rescan.insert(m_Rescan.begin(), std::move(rest));
    while (!m_Rescan.empty()) {
        Rescan_t const source = std::move(m_Rescan.back());
        m_Rescan.pop_back();
        size_t const depth = m_Rescan.size();
        m_SourceEnd = source.position + source.bytes.size();
        ByteView bytes = source.bytes;
        while (!bytes.empty() && m_Rescan.size() == depth)
            bytes = Step(bytes);
        if (!bytes.empty())
            m_Rescan.insert(m_Rescan.begin() + depth,
                            {source.bytes.Sub(source.bytes.size() - bytes.size()), PositionOf(bytes)});
    }
}

ByteView SyncWordDefragmenter::Step(ByteView bytes)
{
    return m_Frame.empty() || IsHoldingFrame() ? CollectHeader(bytes) : CollectBody(bytes);
}

ByteView SyncWordDefragmenter::CollectHeader(ByteView bytes)
{
    if (m_HeaderFill == 0 && bytes.front() != m_SyncWord.value >> 8) {
        if (IsHoldingFrame()) {
            RefuseHeldFrame();
            return bytes;
        }
        size_t const skipped = std::min(AsText(bytes).find(static_cast<char>(m_SyncWord.value >> 8)), bytes.size());
        m_Locked = false;
        OnRefusal(Refusal_e::FirstSyncByte, skipped);
        return bytes.subspan(skipped);
    }
    if (m_HeaderFill == 0)
        m_HeaderStart = PositionOf(bytes);
    do {
        m_Header[m_HeaderFill++] = bytes.front();
        bytes = bytes.subspan(1);
        if (m_HeaderFill == 2)
            ExamineSyncWord();
        else if (m_HeaderFill > 2)
            ExamineHeader();
    } while (!bytes.empty() && m_HeaderFill > 0 && (m_Frame.empty() || IsHoldingFrame()) && m_Rescan.empty());
    return bytes;
}

bool SyncWordDefragmenter::IsSyncWordAt(size_t position) const
{
    return (LoadBe16(&m_Header[position]) & m_SyncWord.mask) == m_SyncWord.value;
}

bool SyncWordDefragmenter::Agree(ByteView first, ByteView second, size_t count) const
{
    count = std::min({count, first.size(), second.size()});
    for (size_t i = 0; i < count; ++i) {
        if (!AgreeAt(first, second, i))
            return false;
    }
    return true;
}

void SyncWordDefragmenter::ExamineSyncWord()
{
    if (IsHoldingFrame()) {
        if (!AgreeAt(m_Header, m_Frame, 0) || !AgreeAt(m_Header, m_Frame, 1)) {
            RefuseHeldFrame();
            return;
        }
        if (m_SteadySize > 2)
            return; // until the other fields that cannot change are in
        AcceptHeldFrame();
    }
    if (IsSyncWordAt(0))
        return;
    m_Locked = false;
    m_HeaderFill = m_Header[1] == m_Header[0] ? 1 : 0;
    ++m_HeaderStart;
    OnRefusal(Refusal_e::SecondSyncByte, 1);
}

void SyncWordDefragmenter::ExamineHeader()
{
    if (IsHoldingFrame()) { // each byte is compared as it comes
        if (!AgreeAt(m_Header, m_Frame, m_HeaderFill - 1)) {
            RefuseHeldFrame();
            return;
        }
        if (m_HeaderFill < m_SteadySize)
            return;
        AcceptHeldFrame();
    }
    m_UnitStart = m_HeaderStart;
    auto const length = OnHeader(ByteSlice(m_Header.data(), m_HeaderFill));
    if (!length)
        return;
    if (*length <= m_HeaderFill && !m_Tentative.empty()) {
        RefuseTentativeFrame();
        return;
    }
    if (*length > m_HeaderFill) {
        m_Frame = ByteSlice(*length);
        m_FrameStart = m_HeaderStart;
        m_FrameFill = std::exchange(m_HeaderFill, 0);
        std::memcpy(m_Frame.data(), m_Header.data(), m_FrameFill);
        return;
    }
    // A refused header costs only its first byte: a frame may begin in the rest, as after a stray 0xFF.
    m_Locked = false;
    size_t next = 1;
    while (next < m_HeaderFill && !(next + 1 < m_HeaderFill ? IsSyncWordAt(next) : m_Header[next] == m_Header[0]))
        ++next;
    std::shift_left(m_Header.begin(), m_Header.end(), static_cast<ptrdiff_t>(next));
    m_HeaderFill -= next;
    m_HeaderStart += next;
    OnRefusal(Refusal_e::Header, next);
}

ByteView SyncWordDefragmenter::CollectBody(ByteView bytes)
{
    size_t const count = std::min(bytes.size(), m_Frame.size() - m_FrameFill);
    std::memcpy(m_Frame.data() + m_FrameFill, bytes.data(), count);
    m_FrameFill += count;
    if (IsHoldingFrame() && !m_PesEnds.empty() && EndsPesPacket(m_FrameStart, m_FrameStart + m_Frame.size()))
        ReleaseAgreeingFrame();
    return bytes.subspan(count);
}

// Frames that refused ones held, looked at again, may end there too.
void SyncWordDefragmenter::AddPesEnd(uint64_t end)
{
    uint64_t const oldest = GetOldestHeld();
    while (!m_PesEnds.empty() && (m_PesEnds.front().end <= oldest || m_PesEnds.size() == MAX_MARKS))
        m_PesEnds.pop_front();
    while (!m_PesEnds.empty() && m_PesEnds.back().end >= end) // a length that the next packet belied
        m_PesEnds.pop_back();
    m_PesEnds.push_back({m_PesStart, end});
}

// Whether a frame found again in what a refused one held began in a PES packet and ends where its length ends. A PES
// packet that began before that end says that bytes were lost unseen, and the length is no longer where the packet
// ends.
bool SyncWordDefragmenter::EndsPesPacket(uint64_t start, uint64_t end) const
{
    auto const span = std::ranges::lower_bound(m_PesEnds, end, {}, &PesSpan_t::end);
    return span != m_PesEnds.end() && span->end == end && span->start <= start &&
           (std::next(span) == m_PesEnds.end() || std::next(span)->start >= end) &&
           (end == m_Received || end <= m_FragmentStart); // not inside the fragment, which would run on past it
}

void SyncWordDefragmenter::AcceptHeldFrame()
{
    if (m_SyncWord.confirmAfterLoss && !m_Locked && m_Tentative.empty()) {
        m_Tentative = std::exchange(m_Frame, {});
        m_TentativeStart = m_FrameStart;
        return;
    }
    if (!m_Tentative.empty())
        Take(std::exchange(m_Tentative, {}), m_TentativeStart);
    Take(std::exchange(m_Frame, {}), m_FrameStart);
    m_Locked = true;
}

void SyncWordDefragmenter::Take(ByteSlice const& frame, uint64_t position)
{
    if (m_TakenEnd != UNKNOWN && !Agree(frame, m_TakenHeader, m_SteadySize)) [[unlikely]] {
        LoseTime(); // another stream, whose time does not run on from this one's, nor its frames' size
        m_MeanUnitSize16 = 0;
    }
    if (frame.size() >= m_TakenHeader.size())
        std::memcpy(m_TakenHeader.data(), frame.data(), m_TakenHeader.size());
    else
        std::copy_n(frame.data(), frame.size(), m_TakenHeader.begin());
    m_TakenEnd = position + frame.size();
    m_UnitStart = position;
    if (position != m_AccountedEnd || m_AccountedByLostFrame)
        m_LastUnitStart = UNKNOWN;
    OnFrame(frame);
    m_IsTimeLost = false;
    m_LastFrameSize = frame.size();
    m_AccountedEnd = m_TakenEnd;
    m_AccountedByLostFrame = false;
}

// What followed a refused frame is looked at again after the frame's own bytes, from its second on.
void SyncWordDefragmenter::RefuseHeldFrame()
{
    if (m_HeaderFill > 0)
        m_Rescan.push_back(
            {ByteSlice::CopyOf(ByteView(m_Header.data(), std::exchange(m_HeaderFill, 0))), m_HeaderStart});
    ByteSlice const frame = std::exchange(m_Frame, {});
    if (m_Tentative.empty()) {
        // The next frame of the stream, with a damaged length or end, if it begins as the last one did
        if (m_FrameStart == m_TakenEnd && Agree(frame, m_TakenHeader, m_SteadySize)) {
            m_TakenEnd = m_FrameStart + frame.size();
            m_UnitStart = m_FrameStart;
            // Its length may be what was damaged, so the next frame is counted from its start.
            m_AccountedEnd = m_FrameStart;
            m_AccountedByLostFrame = true;
            m_LastUnitStart = UNKNOWN;
            auto const mark = TakeMark(); // this frame's PTS, not the next one's
            OnLostFrame(frame.Sub(0, m_Header.size()), mark ? mark->pts : Pcr());
        }
        LookAgainLater({{frame.Sub(1), m_FrameStart + 1}});
    } else
        LookAgainLater({{frame, m_FrameStart}, {std::exchange(m_Tentative, {}).Sub(1), m_TentativeStart + 1}});
    m_Locked = false;
    OnRefusal(Refusal_e::Header, 1);
}

void SyncWordDefragmenter::RefuseTentativeFrame()
{
    m_Rescan.push_back({ByteSlice::CopyOf(ByteView(m_Header.data(), std::exchange(m_HeaderFill, 0))), m_HeaderStart});
    LookAgainLater({{std::exchange(m_Tentative, {}).Sub(1), m_TentativeStart + 1}});
    m_Locked = false;
    OnRefusal(Refusal_e::Header, 1);
}

// Beyond the allowance, the bytes of a refused frame are dropped, so that hostile input costs linear work.
void SyncWordDefragmenter::LookAgainLater(std::initializer_list<Rescan_t> slices)
{
    uint64_t size = 0;
    for (auto const& slice : slices)
        size += slice.bytes.size();
    if (size > m_RescanAllowance)
        return;
    m_RescanAllowance -= size;
    m_Rescan.insert(m_Rescan.end(), slices);
}

void SyncWordDefragmenter::OnRefusal(Refusal_e, size_t) {}

// The last PES packet that began at or before the unit, unless an earlier unit took it.
std::optional<SyncWordDefragmenter::Mark_t> SyncWordDefragmenter::TakeMark()
{
    std::optional<Mark_t> mark;
    for (; !m_Marks.empty() && m_Marks.front().position <= m_UnitStart; m_Marks.pop_front())
        mark = m_Marks.front();
    return mark;
}

// ISO/IEC 13818-1, 2.4.3.7: the PTS belongs to the first access unit that begins in the packet, even a lost one.
Pcr SyncWordDefragmenter::TakePts()
{
    MeasureUnit();
    m_Lost = {};
    if (m_UnitStart <= m_AccountedEnd && (m_Marks.empty() || m_Marks.front().position > m_UnitStart))
        return {}; // neither a PTS nor a loss before the frame, as inside most PES packets
    auto const mark = TakeMark();
    if (m_IsTimeLost) [[unlikely]]
        return mark && IsFirstToBegin(*mark) ? mark->pts : Pcr();
    if (mark && m_UnitStart == m_AccountedEnd && !m_AccountedByLostFrame) // it began with this frame or in the last
        m_PesAlignment = std::clamp(m_PesAlignment + (mark->position == m_UnitStart ? 1 : -1), -2, 2);
    uint64_t const lost = CountLostFrames(mark);
    if (lost == 0)
        return mark ? mark->pts : Pcr();
    m_Lost = {mark ? mark->pts : Pcr(), lost};
    return {};
}

// At the start, or after bytes were lost before the PES packet, the bytes from its start to the frame came whole: the
// frame began first in it unless another lies whole among them, its sync word damaged. That takes about a frame's
// bytes, the mean or this frame's, less the padding by which the frames of a constant rate differ.
bool SyncWordDefragmenter::IsFirstToBegin(Mark_t const& mark) const
{
    uint64_t const before = m_UnitStart - mark.position;
    uint64_t const unit = m_MeanUnitSize16 != 0 ? GetUnitSize() : m_TakenEnd - m_UnitStart;
    return 8 * before < 7 * unit;
}

void SyncWordDefragmenter::MeasureUnit()
{
    if (m_LastUnitStart != UNKNOWN && m_AccountedEnd == m_UnitStart && !m_AccountedByLostFrame) {
        uint64_t const size = m_UnitStart - m_LastUnitStart;
        m_MeanUnitSize16 =
            m_MeanUnitSize16 == 0 ? size * MEAN_WEIGHT : m_MeanUnitSize16 - m_MeanUnitSize16 / MEAN_WEIGHT + size;
    }
    m_LastUnitStart = m_UnitStart;
}

// The bytes before the unit that no frame accounts for held frames, about evenly spaced. A PES packet that began among
// them gives the time of the first frame that began in it, so only that one and those after it count. Unless packets
// have been seen to begin with frames, a frame that begins within a quarter of a frame of where the packet begins is
// taken to begin it, as sizes vary.
uint64_t SyncWordDefragmenter::CountLostFrames(std::optional<Mark_t> const& mark) const
{
    // Before the first frame of a stream, where nothing is accounted for, may lie the end of one that began before it.
    if (m_UnitStart <= m_AccountedEnd)
        return 0;
    uint64_t const gap = m_UnitStart - m_AccountedEnd;
    uint64_t const frames = CountUnits(gap);
    uint64_t const timed = m_AccountedByLostFrame ? 1 : 0; // the refused frame, whose length may be what was damaged
    if (!mark || mark->position < m_AccountedEnd)
        return frames - std::min(frames, timed);
    if (mark->position == m_UnitStart)
        return 0;
    uint64_t const untimed = frames - std::min(frames, timed);
    // Where PES packets begin with frames, the bytes from the packet's start held its frames, unless they are fewer
    // than a quarter of one, as stray bytes are.
    if (m_PesAlignment >= 0) {
        uint64_t const own = m_UnitStart - mark->position;
        uint64_t const count = std::max<uint64_t>(CountUnits(own), 4 * own >= GetUnitSize() ? 1 : 0);
        return timed == 0 ? count : std::min(untimed, count);
    }
    if (frames == 0)
        return 0;
    // Where the timeline runs on to the PTS, the PTS tells which of the lost frames was its own.
    if (m_NextPts.IsValid() && m_FrameDuration > 0 && mark->pts.IsSameOrLaterThan(m_NextPts)) {
        uint64_t const own = ((mark->pts - m_NextPts).GetBase() + m_FrameDuration / 2) / m_FrameDuration;
        if (own == untimed)
            return 0;
        if (own < untimed) // its own frame and those after it, which the bytes after it may count better
            return std::min(untimed - own, std::max<uint64_t>(1, CountUnits(m_UnitStart - mark->position)));
    }
    double const at =
        static_cast<double>(frames) * static_cast<double>(mark->position - m_AccountedEnd) / static_cast<double>(gap);
    auto const first = std::max(timed, static_cast<uint64_t>(std::max(0.0, std::ceil(at - 0.25))));
    return frames - std::min(frames, first);
}

uint64_t SyncWordDefragmenter::GetUnitSize() const
{
    return std::max<uint64_t>(1, m_MeanUnitSize16 != 0 ? (m_MeanUnitSize16 + MEAN_WEIGHT / 2) / MEAN_WEIGHT
                                                       : m_LastFrameSize);
}

uint64_t SyncWordDefragmenter::CountUnits(uint64_t bytes) const
{
    uint64_t const unit = GetUnitSize();
    return (2 * bytes + unit) / (2 * unit);
}

Pcr SyncWordDefragmenter::ContinueTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate)
{
    if (pts.IsValid() || m_Lost.count == 0)
        return Extend(pts.IsValid() ? pts : m_NextPts, sampleCount, sampleRate);
    auto const lost = std::exchange(m_Lost, {});
    Pcr start = lost.from.IsValid() ? lost.from : m_NextPts;
    if (start.IsValid())
        start = start + Pcr(lost.count * (sampleCount * Pcr::BASE_FREQUENCY / sampleRate), 0);
    return Extend(start, sampleCount, sampleRate);
}

void SyncWordDefragmenter::SkipTimeline(Pcr const& pts, uint64_t sampleCount, uint32_t sampleRate)
{
    if (sampleRate != 0)
        Extend(pts.IsValid() ? pts : m_NextPts, sampleCount, sampleRate);
}

Pcr SyncWordDefragmenter::Extend(Pcr start, uint64_t sampleCount, uint32_t sampleRate)
{
    m_FrameDuration = sampleCount * Pcr::BASE_FREQUENCY / sampleRate;
    if (start.IsValid())
        m_NextPts = start + Pcr(m_FrameDuration, 0);
    return start;
}

void SyncWordDefragmenter::Restart()
{
    m_HeaderFill = 0;
    m_Frame = m_Tentative = {};
    m_Locked = false;
    m_Rescan.clear();
    m_PesRemaining = UNKNOWN;
    m_AccountedEnd = m_LastUnitStart = UNKNOWN;
    m_MeanUnitSize16 = 0;
    m_Lost = {};
    m_Marks.clear();
    m_PesEnds.clear();
    m_NextPts = Pcr();
    m_IsTimeLost = true;
    m_FrameDuration = 0;
    m_PesAlignment = 0;
}

} // namespace Vyr
