#include <vyr/net/repair/FecCorrector.h>

#include "net/repair/Counters.h"
#include <qen/Log.h>
#include <vyr/net/packet/Sequence.h>

namespace Vyr {
namespace {

using Dimension_e = FecPacket::Dimension_e;

/// An FEC packet is used at once when it has overtaken the media packets it protects by fewer than so many.
constexpr int MAX_FEC_LEAD = 16;
/// From so many on it belongs to another stream: no receiver queues that much media.
constexpr int MAX_POSTPONED_LEAD = 16384;
/// So does one that arrived this long before its media, in 27 MHz ticks.
constexpr uint64_t MAX_POSTPONED_TIME = Pcr::CLOCK_FREQUENCY;

std::optional<FecPacket> Unwrap(RtpPacketPtr const& packet)
{
    ByteSlice payload = packet ? packet->GetPayload() : ByteSlice();
    return payload.size() >= FecPacket::HEADER_SIZE ? std::optional(FecPacket(std::move(payload))) : std::nullopt;
}

uint16_t GetProtected(FecPacket const& fec, size_t index)
{
    return static_cast<uint16_t>(fec.GetAssociatedSeqNum(index));
}

std::optional<uint64_t> GetArrival(RtpPacket const& packet)
{
    auto const* const arrived = dynamic_cast<ArrivalRtpPacket const*>(&packet);
    return arrived ? std::optional(arrived->GetArrivalRaw()) : std::nullopt;
}

} // namespace

void FecCorrector::AddMediaStreamPacket(RtpPacketPtr packet)
{
    if (!packet || !packet->IsValid())
        return;
    std::lock_guard const lock(m_Mutex);
    if (IsEmpty())
        Begin(packet->GetSequenceNumber());
    MakeRoomForPacket(packet->GetSequenceNumber());
    Store(packet, false, *packet);
    TryPostponed(*packet);
}

void FecCorrector::AddLateMediaPacket(RtpPacketPtr packet)
{
    if (!packet || !packet->IsValid())
        return;
    std::lock_guard const lock(m_Mutex);
    uint16_t const number = packet->GetSequenceNumber();
    bool const held = !IsEmpty() && Sequence::Distance(m_Head, number) < Sequence::Distance(m_Head, m_End);
    if (held && !GetElement(number).media)
        Store(packet, false, *packet);
}

void FecCorrector::AddFecStream1Packet(RtpPacketPtr packet)
{
    auto const fec = Unwrap(packet);
    if (!fec)
        return;
    std::lock_guard const lock(m_Mutex);
    m_ColumnBytes += fec->GetPayloadSize();
    m_Rows = fec->GetNumberAssociated();
    m_Columns = fec->GetOffset();
    m_ColumnSeen = true;
    if (fec->GetDimension() != Dimension_e::Column)
        m_RowInColumnsLog.Print("%s()%d: Expected FEC column packet but received row", __func__, __LINE__);
    TryOrPostpone(*fec, *packet);
}

void FecCorrector::AddFecStream2Packet(RtpPacketPtr packet)
{
    auto const fec = Unwrap(packet);
    if (!fec)
        return;
    std::lock_guard const lock(m_Mutex);
    m_RowBytes += fec->GetPayloadSize();
    m_RowSeen = true;
    if (fec->GetDimension() != Dimension_e::Row)
        m_ColumnInRowsLog.Print("%s()%d: Expected FEC row packet but received column", __func__, __LINE__);
    TryOrPostpone(*fec, *packet);
}

void FecCorrector::Drain(bool discard)
{
    std::lock_guard const lock(m_Mutex);
    while (!discard && !IsEmpty())
        ReleaseHead();
    Restart(m_End);
}

std::vector<RtpPacketPtr> FecCorrector::Release()
{
    std::vector<RtpPacketPtr> held;
    std::lock_guard const lock(m_Mutex);
    while (!IsEmpty())
        if (RtpPacketPtr packet = TakeHead())
            held.push_back(std::move(packet));
    Restart(m_End);
    return held;
}

FecCorrector::FecStatus_t FecCorrector::GetStatus(bool clear)
{
    bool const columnSeen = m_ColumnSeen.exchange(false);
    bool const rowSeen = m_RowSeen.exchange(false);
    return {.CorrectedPackets = ReadCounter(m_Corrected, clear),
            .LostPackets = ReadCounter(m_Lost, clear),
            .ColumnFecBytes = ReadCounter(m_ColumnBytes, clear),
            .RowFecBytes = ReadCounter(m_RowBytes, clear),
            .Rows = columnSeen && rowSeen ? m_Rows.load() : 0,
            .Columns = columnSeen ? m_Columns.load() : 0};
}

/// Puts the empty ring at the first media packet, by which the FEC that came before it can be placed.
void FecCorrector::Begin(uint16_t number)
{
    m_Head = m_End = number;
    std::erase_if(m_Early, [number](EarlyFec_t const& early) {
        return Sequence::Distance(number, early.lastProtected) >= MAX_POSTPONED_LEAD;
    });
    std::ranges::stable_sort(m_Early, Sequence::IsBefore, &EarlyFec_t::lastProtected);
}

void FecCorrector::Restart(uint16_t number)
{
    m_Ring.fill({}); // FEC packets also wait beyond the end
    m_Early.clear();
    m_Head = m_End = number;
}

RtpPacketPtr FecCorrector::TakeHead()
{
    FecElement_t element = std::exchange(GetElement(m_Head++), {});
    if (!element.media)
        ++m_Lost;
    else if (element.rebuilt)
        ++m_Corrected;
    return std::move(element.media);
}

void FecCorrector::ReleaseHead()
{
    if (RtpPacketPtr packet = TakeHead())
        Publish(std::move(packet));
}

void FecCorrector::MakeRoomForPacket(uint16_t number)
{
    while (Sequence::Distance(m_Head, number) >= RING_SIZE) {
        if (IsEmpty())
            Restart(number);
        else
            ReleaseHead();
    }
}

void FecCorrector::Store(RtpPacketPtr media, bool rebuilt, RtpPacket const& trigger)
{
    uint16_t const number = media->GetSequenceNumber();
    if (!Sequence::IsBefore(number, m_End))
        m_End = Sequence::Next(number);

    FecElement_t& element = GetElement(number);
    element.media = std::move(media);
    element.rebuilt = rebuilt;
    // Taken out first: a repair can move the ring on, past this slot.
    std::optional<FecPacket> const waiting[] = {std::exchange(element.waitingColumn, {}),
                                                std::exchange(element.waitingRow, {})};
    for (auto const& fec : waiting)
        if (fec)
            TryFecCorrection(*fec, trigger);
}

void FecCorrector::TryOrPostpone(FecPacket const& fec, RtpPacket const& trigger)
{
    uint16_t const last = GetProtected(fec, fec.GetNumberAssociated());
    int const lead = Sequence::Offset(m_End, last);
    bool const isEarly = IsEmpty() || (lead >= MAX_FEC_LEAD && lead < MAX_POSTPONED_LEAD);
    if (!isEarly || fec.GetType() != FecPacket::Type_e::Xor) {
        TryFecCorrection(fec, trigger);
        return;
    }
    auto const place = IsEmpty()
                           ? m_Early.end()
                           : std::ranges::upper_bound(m_Early, last, Sequence::IsBefore, &EarlyFec_t::lastProtected);
    m_Early.insert(place, {last, fec, GetArrival(trigger)});
    if (m_Early.size() > MAX_EARLY_PACKETS)
        m_Early.pop_back();
}

void FecCorrector::TryPostponed(RtpPacket const& trigger)
{
    while (!m_Early.empty() && Sequence::IsBefore(m_Early.front().lastProtected, m_End)) {
        EarlyFec_t const early = std::move(m_Early.front());
        m_Early.pop_front();
        if (!early.arrival || GetArrival(trigger).value_or(0) <= *early.arrival + MAX_POSTPONED_TIME)
            TryFecCorrection(early.fec, trigger);
    }
}

void FecCorrector::TryFecCorrection(FecPacket const& fec, RtpPacket const& trigger)
{
    if (fec.GetType() != FecPacket::Type_e::Xor) {
        m_FecTypeLog.Print("%s()%d: Unknown FEC type %d", __func__, __LINE__, static_cast<int>(fec.GetType()));
        return;
    }
    if (auto const lostIndex = FindSoleLoss(fec)) {
        if (RtpPacketPtr packet = Rebuild(fec, *lostIndex, trigger)) {
            GetElement(packet->GetSequenceNumber()).GetWaiting(fec.GetDimension()).reset();
            Store(std::move(packet), true, trigger);
        }
    }
}

/// Also leaves the FEC packet waiting wherever one of its media packets is missing.
std::optional<size_t> FecCorrector::FindSoleLoss(FecPacket const& fec)
{
    size_t missingCount = 0;
    size_t missingIndex = 0;
    for (size_t i = 0; i < fec.GetNumberAssociated(); ++i) {
        uint16_t const number = GetProtected(fec, i);
        if (Sequence::Distance(m_Head, number) >= Sequence::Distance(m_Head, m_End) + MAX_FEC_LEAD)
            return std::nullopt;
        MakeRoomForPacket(number);
        FecElement_t& element = GetElement(number);
        if (element.media)
            continue;
        ++missingCount;
        missingIndex = i;
        if (auto& waiting = element.GetWaiting(fec.GetDimension()); !waiting)
            waiting = fec;
    }
    bool const firstPushedOut = Sequence::IsBefore(fec.GetSequenceNumBase(), m_Head);
    return missingCount == 1 && !firstPushedOut ? std::optional(missingIndex) : std::nullopt;
}

/// Null when the FEC packet does not fit its media packets.
RtpPacketPtr FecCorrector::Rebuild(FecPacket const& fec, size_t lostIndex, RtpPacket const& trigger)
{
    RtpPacket packet(fec);
    size_t length = fec.GetLength();
    for (size_t i = 0; i < fec.GetNumberAssociated(); ++i) {
        if (i == lostIndex)
            continue;
        RtpPacket const& media = *GetElement(GetProtected(fec, i)).media;
        packet ^= media;
        length ^= media.GetPayloadSize();
        packet.SetSsrc(media.GetSsrc());
    }
    if (length > fec.GetPayloadSize())
        return nullptr;

    // For senders that leave the recovery fields at 0.
    if (length != 0)
        packet.GetData().Shrink(RtpPacket::FIXED_HEADER_SIZE + length);
    if (packet.GetPayloadType() == 0)
        packet.SetPayloadType(RtpPacket::PAYLOAD_TYPE_MP2T);
    packet.SetSequenceNumber(GetProtected(fec, lostIndex));

    auto const arrival = GetArrival(trigger);
    if (!arrival)
        return std::make_shared<RtpPacket>(std::move(packet));
    auto result = std::make_shared<ArrivalRtpPacket>(std::move(packet.GetData()), *arrival);
    if (lostIndex > 0)
        ArrivalTimeAdjust(*result, GetProtected(fec, lostIndex - 1), +1);
    else
        ArrivalTimeAdjust(*result, GetProtected(fec, 1), -1);
    return result;
}

void FecCorrector::ArrivalTimeAdjust(ArrivalRtpPacket& packet, uint16_t neighbour, int ticks)
{
    if (auto const* const arrived = dynamic_cast<ArrivalRtpPacket const*>(GetElement(neighbour).media.get()))
        packet.SetArrivalRaw(arrived->GetArrivalRaw() + ticks);
}

} // namespace Vyr
