#include "tsproc/mux/MuxInput.h"

#include "tsproc/mux/MuxTimeBase.h"

#include <qen/Log.h>
#include <qen/Time.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace Vyr {
namespace {

constexpr size_t COPIES_PER_BUFFER = 64;
constexpr size_t PCR_OFFSET = 6;
constexpr size_t PCR_SIZE = 6;

/// The optional fields behind the PCR move up, and stuffing takes their place (ISO/IEC 13818-1, 2.4.3.4).
void RemovePcr(TsPacket& packet)
{
    if (ReadPcr(packet).IsValid()) {
        uint8_t* const pcr = packet.GetTsPacketPointer() + PCR_OFFSET;
        uint8_t* const end = packet.GetTsPacketPointer() + TsPacket::HEADER_SIZE + packet.GetAdaptationFieldSize();
        std::fill(std::copy(pcr + PCR_SIZE, end, pcr), end, TsPacket::STUFFING_BYTE);
    }
    packet.SetPcrFlag(false);
}

} // namespace

/// A unit comes no more than a decoder holds one after the last: going back, the times stepped back by more than they
/// went; going ahead by more, they stepped ahead by all of it but that.
MuxInput::Jump_t MuxInput::Jumps(AccessUnit const& unit)
{
    Pcr const time = m_Kind == Kind::Video ? unit.GetDts() : unit.GetDts().IsValid() ? unit.GetDts() : unit.GetPts();
    if (m_Kind == Kind::Other || !time.IsValid())
        return {};
    std::lock_guard const lock(m_TimeMutex);
    uint64_t const count = m_UnitCount++;
    if (m_Recent.empty()) {
        m_Recent.Insert(time);
        return {};
    }
    Pcr const last = m_Recent.GetLast().time;
    auto const follows = [&time](Pcr const& earlier) {
        return !time.IsEarlierThan(earlier) && (time - earlier).GetValue() <= MuxTimeBase::MAX_HOLD;
    };
    if (follows(last)) {
        m_Recent.Insert(time);
        return {};
    }
    // A later one jumped, and this one did not go with it: right after the jump, it may follow the line before; and
    // while a unit may still come after as many later ones as are kept, it lies among the times of a line before, or
    // in the next place after them.
    for (Former_t const& former : m_Formers)
        if (uint64_t const since = count - former.endedAt; former.lastTime.IsValid() && since <= Recent_t::KEPT) {
            Pcr const place(former.spacing + former.spacing / 2);
            Pcr const begin = former.isWhole ? former.firstTime - place : former.firstTime;
            if ((since == 1 && follows(former.lastTime)) ||
                (!time.IsEarlierThan(begin) && !(former.lastTime + place).IsEarlierThan(time)))
                return {Jump_e::Behind, 0, former.timeBase};
        }
    if (std::optional<uint32_t> const timeBase = m_Recent.FindHole(time)) {
        m_Recent.Insert(time, *timeBase);
        return {Jump_e::Behind, 0, *timeBase};
    }
    std::shift_right(m_Formers.begin(), m_Formers.end(), 1);
    m_Formers[0] = {m_Recent.GetFirst().time,    last,  m_Recent.GetSpacing(),
                    m_Recent.GetLast().timeBase, count, m_Recent.IsWhole()};
    m_Recent.Clear();
    m_Recent.Insert(time);
    if (time.IsEarlierThan(last))
        return {Jump_e::Back, -int64_t((last - time).GetValue())};
    return {Jump_e::Forward, int64_t((time - last).GetValue() - MuxTimeBase::MAX_HOLD)};
}

bool MuxInput::IsCopy(AccessUnit const& unit)
{
    Pcr const time = unit.GetDts().IsValid() ? unit.GetDts() : unit.GetPts();
    if (m_Kind == Kind::Other || !time.IsValid())
        return false;
    ByteSlice const& data = unit.GetData();
    uint64_t const digest =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<char const*>(data.data()), data.size()));
    std::lock_guard const lock(m_TimeMutex);
    if (std::any_of(m_Heard.begin(), m_Heard.begin() + m_HeardCount,
                    [&](Heard_t const& heard) { return heard.time == time && heard.digest == digest; }))
        return true;
    m_Heard[m_NextHeard] = {time, digest};
    m_NextHeard = (m_NextHeard + 1) % m_Heard.size();
    m_HeardCount = std::min(m_HeardCount + 1, m_Heard.size());
    return false;
}

void MuxInput::Recent_t::Insert(Pcr const& time, std::optional<uint32_t> timeBase)
{
    if (m_Count == KEPT) { // the earliest goes
        std::shift_left(m_Times.begin(), m_Times.end(), 1), --m_Count;
        m_IsWhole = false;
    }
    size_t at = m_Count;
    while (at > 0 && time.IsEarlierThan(m_Times[at - 1].time))
        --at;
    std::shift_right(m_Times.begin() + at, m_Times.begin() + m_Count + 1, 1);
    m_Times[at] = {time, timeBase.value_or(0), !timeBase};
    ++m_Count;
}

/// Between two of the times, which lie further apart than the stream's spacing and a half, it came after the next
/// one, into the gap that it leaves: no unit of the source was lost there but where the stream went on across a gap,
/// whose wider side the unit then does not belong with. Times that step back by less than they go from one unit to the
/// next fall between two that lie as far apart as ever. In the place before the first, when that began the line, it
/// is the first that came after later ones. Behind the only one known, by no more than a decoder holds a unit, it may
/// as well have come after it: the next one tells.
std::optional<uint32_t> MuxInput::Recent_t::FindHole(Pcr const& time) const
{
    if (m_Count == 1)
        return time.IsEarlierThan(m_Times[0].time) && (m_Times[0].time - time).GetValue() <= MuxTimeBase::MAX_HOLD
                   ? std::optional(m_Times[0].timeBase)
                   : std::nullopt;
    size_t after = 0;
    while (after < m_Count && !time.IsEarlierThan(m_Times[after].time))
        ++after;
    if (after == m_Count)
        return {};
    uint64_t const spacing = GetSpacing(after); // of the others: the gap itself spaces nothing
    if (after == 0)
        return m_IsWhole && spacing != 0 && (m_Times[0].time - time).GetValue() * 2 <= spacing * 3
                   ? std::optional(m_Times[0].timeBase)
                   : std::nullopt;
    if (!m_Times[after - 1].time.IsEarlierThan(time))
        return {};
    Entry_t const& earlier = m_Times[after - 1];
    Entry_t const& later = m_Times[after];
    if ((later.time - earlier.time).GetValue() * 2 <= spacing * 3)
        return {};
    auto const misfit = [spacing](Pcr const& gap) {
        return gap.GetValue() > spacing ? gap.GetValue() - spacing : spacing - gap.GetValue();
    };
    return misfit(time - earlier.time) <= misfit(later.time - time) ? earlier.timeBase : later.timeBase;
}

uint64_t MuxInput::Recent_t::GetSpacing(size_t skipped) const
{
    uint64_t spacing = UINT64_MAX; // a copy's time, twice, spaces nothing
    for (size_t i = 1; i < m_Count; ++i)
        if (uint64_t const gap = (m_Times[i].time - m_Times[i - 1].time).GetValue(); gap != 0 && i != skipped)
            spacing = std::min(spacing, gap);
    return spacing == UINT64_MAX ? 0 : spacing;
}

void MuxInput::Recent_t::NoteTimeBase(Pcr const& time, uint32_t timeBase)
{
    for (size_t i = m_Count; i-- > 0;)
        if (m_Times[i].isPending && m_Times[i].time == time) {
            m_Times[i].timeBase = timeBase;
            m_Times[i].isPending = false;
            return;
        }
}

bool MuxInput::AddUnit(AccessUnit const& unit, uint32_t timeBase, bool isBehind)
{
    using enum PesPacket::StreamId_e;
    if (unit.GetSize() == 0)
        return true;
    AuData_t const data{m_Kind == Kind::Video ? Video : m_Kind == Kind::Audio ? Audio : ReservedData, unit};
    size_t const headerSize = CreatePesHeader(0, unit, data.m_StreamId).size();
    auto const packets =
        uint32_t((headerSize + unit.GetSize() + TsPacket::MAX_PAYLOAD_SIZE - 1) / TsPacket::MAX_PAYLOAD_SIZE);

    Pcr const decodeTime = unit.GetDts().IsValid() ? unit.GetDts() : unit.GetPts();
    if (decodeTime.IsValid() && !isBehind) {
        std::lock_guard const lock(m_TimeMutex);
        m_Recent.NoteTimeBase(decodeTime, timeBase);
    }
    std::lock_guard const adding(m_AddMutex);
    if (GetQueuedCount() + packets > CAPACITY)
        return false;
    {
        std::lock_guard const lock(m_UnitMutex);
        m_Units.push_back({packets, decodeTime, timeBase, Qen::Time::GetTicks1M(), isBehind});
        m_HasUnits.store(true, std::memory_order_release);
    }
    AddPacket(data);
    return true;
}

void MuxInput::AddCopy(TsPacket const& packet, uint32_t timeBase)
{
    std::lock_guard const adding(m_AddMutex);
    if (IsPassedAgain(packet))
        return;
    if (GetQueuedCount() >= CAPACITY) {
        Qen::MyPrintf("TsGeneratorQueue::%s()%d: Failed to queue TS packet.", "AddTsPacket", __LINE__);
        return;
    }
    TsPacket copy = AllocatePacket();
    copy.CopyFrom(packet);
    RemovePcr(copy);
    {
        std::lock_guard const lock(m_UnitMutex);
        m_Units.push_back({1, Pcr(), timeBase, Qen::Time::GetTicks1M()});
        m_HasUnits.store(true, std::memory_order_release);
    }
    AddTsPacket(copy);
}

/// A copy may differ from the packet in its PCR, and only there; a packet without payload keeps its counter, so that
/// the next one may be its like, and it is neither judged nor kept.
bool MuxInput::IsPassedAgain(TsPacket const& packet)
{
    using enum TsPacket::AdaptationFieldControl_e;
    if (auto const control = packet.GetAdaptationFieldControl();
        control != PayloadOnly && control != AdaptationAndPayload)
        return false;
    uint8_t const* const bytes = packet.GetTsPacketPointer();
    size_t const resumeAt = ReadPcr(packet).IsValid() ? PCR_OFFSET + PCR_SIZE : PCR_OFFSET;
    auto const isCopy = [bytes, resumeAt](auto const& passed) {
        return std::equal(passed.begin(), passed.begin() + PCR_OFFSET, bytes) &&
               std::equal(passed.begin() + resumeAt, passed.end(), bytes + resumeAt);
    };
    if (std::any_of(m_LastPassed.begin(), m_LastPassed.begin() + m_PassedCount, isCopy))
        return true;
    m_PassedCount = std::max(m_PassedCount, m_NextPassed + 1);
    std::copy_n(bytes, TsPacket::SIZE, m_LastPassed[m_NextPassed].begin());
    m_NextPassed = (m_NextPassed + 1) % COPY_WINDOW;
    return false;
}

void MuxInput::Reset()
{
    std::lock_guard const adding(m_AddMutex);
    Restart(ForgetUnits());
}

void MuxInput::SetBps(uint64_t bitrate)
{
    std::lock_guard const adding(m_AddMutex);
    TsGeneratorQueue::SetBps(bitrate, ForgetUnits());
}

size_t MuxInput::ForgetUnits()
{
    std::lock_guard const lock(m_UnitMutex);
    m_Units.clear();
    m_HasUnits = false;
    if (m_Head && (m_Head->released == 0 || m_Head->isDropped))
        m_Head.reset();
    return m_Head ? m_Head->unit.packets - m_Head->released : 0;
}

MuxInput::Head_t* MuxInput::TakeHead()
{
    if (!m_HasUnits.load(std::memory_order_acquire)) // the sender asks of every input at every packet
        return nullptr;
    std::lock_guard const lock(m_UnitMutex);
    if (m_Units.empty())
        return nullptr;
    m_Head = Head_t{m_Units.front()};
    m_Units.pop_front();
    m_HasUnits.store(!m_Units.empty(), std::memory_order_relaxed);
    return &*m_Head;
}

void MuxInput::Advance()
{
    if (m_Head && ++m_Head->released == m_Head->unit.packets)
        m_Head.reset();
}

TsPacket MuxInput::AllocatePacket()
{
    if (m_Spare.empty())
        m_Spare = ByteSlice(COPIES_PER_BUFFER * TsPacket::SIZE);
    TsPacket packet(m_Spare.Sub(0, TsPacket::SIZE));
    m_Spare.Skip(TsPacket::SIZE);
    return packet;
}

} // namespace Vyr
