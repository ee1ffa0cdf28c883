#include "tsproc/mux/MuxInput.h"

#include "tsproc/mux/MuxTimeBase.h"

#include <qen/Log.h>
#include <qen/Time.h>
#include <vyr/tsproc/timing/PacketTiming.h>

#include <algorithm>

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
    Pcr const last = std::exchange(m_LastDecodeTime, time);
    Pcr const lastButOne = std::exchange(m_LastButOne, last);
    Before_t const before = std::exchange(m_BeforeJump, {});
    if (!last.IsValid())
        return {};
    auto const follows = [&time](Pcr const& earlier) {
        return !time.IsEarlierThan(earlier) && (time - earlier).GetValue() <= MuxTimeBase::MAX_HOLD;
    };
    if (follows(last)) {
        m_Spacings = {m_Spacings[1], (time - last).GetValue()};
        return {};
    }
    if (before.lastTime.IsValid() && follows(before.lastTime)) { // the last one jumped, and this one did not go with it
        m_LastDecodeTime = last;
        m_LastButOne = time;
        return {Jump_e::Behind, 0, before.timeBase};
    }
    uint64_t const spacing = m_Spacings[0];
    // Between the last two, which lie further apart than the two before them, it came after the next one, on the line
    // that the last one is on: no unit of the source was lost between them but where the last one went on across a
    // gap. Times that step back by less than they go from one unit to the next fall between two that lie as far apart
    // as ever. Behind the only one known, by no more than a decoder holds a unit, it may as well have come after it:
    // the next one tells.
    bool const isBetween = lastButOne.IsValid()
                               ? lastButOne.IsEarlierThan(time) && time.IsEarlierThan(last) &&
                                     (last - lastButOne).GetValue() * 2 > m_Spacings[0] * 3
                               : time.IsEarlierThan(last) && (last - time).GetValue() <= MuxTimeBase::MAX_HOLD;
    if (isBetween) {
        m_LastDecodeTime = last;
        m_LastButOne = time;
        m_Spacings = {(last - time).GetValue(), (last - time).GetValue()};
        auto const misfit = [spacing](Pcr const& gap) {
            return gap.GetValue() > spacing ? gap.GetValue() - spacing : spacing - gap.GetValue();
        };
        bool const isWithEarlier = lastButOne.IsValid() && misfit(time - lastButOne) <= misfit(last - time);
        return {Jump_e::Behind, 0, isWithEarlier ? m_LastButOneTimeBase.load() : m_LastTimeBase.load()};
    }
    m_BeforeJump = {last, m_LastTimeBase};
    if (time.IsEarlierThan(last))
        return {Jump_e::Back, -int64_t((last - time).GetValue())};
    return {Jump_e::Forward, int64_t((time - last).GetValue() - MuxTimeBase::MAX_HOLD)};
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

    std::lock_guard const adding(m_AddMutex);
    if (isBehind) // the last but one in the stream's order now
        m_LastButOneTimeBase = timeBase;
    else
        m_LastButOneTimeBase = m_LastTimeBase.exchange(timeBase);
    if (GetQueuedCount() + packets > CAPACITY)
        return false;
    {
        std::lock_guard const lock(m_UnitMutex);
        m_Units.push_back({packets, unit.GetDts().IsValid() ? unit.GetDts() : unit.GetPts(), timeBase,
                           Qen::Time::GetTicks1M(), isBehind});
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
