#include "tsio/input/RtpReceivePath.h"

#include <vyr/net/repair/RtpSeamlessSwitcher.h>
#include <vyr/ts/packet/TsPacket.h>

namespace Vyr {

bool RtpReceivePath::Fec_t::ConfigureColumn(IpPayloadReceive::IpConfig_t config)
{
    config.m_Port += FecPacket::COLUMN_PORT_OFFSET;
    return column.ConfigureIp(config);
}

bool RtpReceivePath::Fec_t::ConfigureRow(IpPayloadReceive::IpConfig_t config)
{
    config.m_Port += FecPacket::ROW_PORT_OFFSET;
    return row.ConfigureIp(config);
}

void RtpReceivePath::Fec_t::PutColumnPayload(ByteSlice datagram, uint64_t arrival)
{
    corrector.AddFecStream1Packet(std::make_shared<ArrivalRtpPacket>(std::move(datagram), arrival));
}

void RtpReceivePath::Fec_t::PutRowPayload(ByteSlice datagram, uint64_t arrival)
{
    corrector.AddFecStream2Packet(std::make_shared<ArrivalRtpPacket>(std::move(datagram), arrival));
}

RtpReceivePath::RtpReceivePath(IpPayloadReceive::Listener const& onDatagram)
{
    m_Media.Subscribe(onDatagram);
    m_Reorderer.Subscribe({this, &RtpReceivePath::PutOrderedPacket});
    m_Reorderer.SubscribeDrain({this, &RtpReceivePath::OnNumberingJump});
    m_Reorderer.SetLateListener({this, &RtpReceivePath::PutLatePacket});
}

RtpReceivePath::~RtpReceivePath()
{
    m_Reorderer.UnsubscribeDrain({this, &RtpReceivePath::OnNumberingJump});
    m_Reorderer.Unsubscribe({this, &RtpReceivePath::PutOrderedPacket});
}

RtpPacketPtr RtpReceivePath::ReadTransportRtp(ByteSlice datagram, uint64_t arrival)
{
    ArrivalRtpPacket packet(std::move(datagram), arrival);
    // Whole TS packets, whatever padding follows them.
    size_t const size = packet.IsValid() ? packet.GetPayload().size() : 0;
    if (size == 0 || size % TsPacket::SIZE != 0 || packet.GetPayloadType() != RtpPacket::PAYLOAD_TYPE_MP2T)
        return nullptr;
    return std::make_shared<ArrivalRtpPacket>(std::move(packet));
}

FecCorrector::FecStatus_t RtpReceivePath::GetFecStatus(bool clear)
{
    return m_Fec ? m_Fec->corrector.GetStatus(clear) : FecCorrector::FecStatus_t();
}

void RtpReceivePath::SetFecEnabled(bool enabled)
{
    m_Fec.reset();
    m_Jumped = false;
    if (!enabled)
        return;
    m_Fec = std::make_unique<Fec_t>();
    m_Fec->column.Subscribe({m_Fec.get(), &Fec_t::PutColumnPayload});
    m_Fec->row.Subscribe({m_Fec.get(), &Fec_t::PutRowPayload});
    m_Fec->corrector.Subscribe({this, &RtpReceivePath::Publish});
}

void RtpReceivePath::ForEachReceiver(void (IpPayloadReceive::*operation)())
{
    (m_Media.*operation)();
    if (m_Fec) {
        (m_Fec->column.*operation)();
        (m_Fec->row.*operation)();
    }
}

void RtpReceivePath::Put(RtpPacketPtr packet, uint64_t arrival)
{
    std::lock_guard const lock(m_Mutex);
    m_Silence.Hear(arrival);
    if (m_Released.load(std::memory_order_relaxed))
        m_Released.store(false, std::memory_order_relaxed);
    m_Reorderer.AddPacket(std::move(packet));
}

void RtpReceivePath::ReleaseWhenSilent(uint64_t now)
{
    // Nothing has come to release since, and the silence that a datagram of this path ends is counted afresh.
    if (m_Released.load(std::memory_order_relaxed))
        return;
    std::lock_guard const lock(m_Mutex);
    // Half the switcher's wait: the packets that it sees of the other path have been held for reordering and repair,
    // and those of this path were, so by its reckoning this path fell silent up to their holding time earlier.
    m_Silence.HearOther(now);
    if (m_Released.load(std::memory_order_relaxed) || m_Silence.GetSilence() < RtpSeamlessSwitcher::SILENCE_TICKS / 2)
        return;
    m_Released.store(true, std::memory_order_relaxed);
    DrainHeld();
}

void RtpReceivePath::Drain()
{
    std::lock_guard const lock(m_Mutex);
    DrainHeld();
}

void RtpReceivePath::DrainHeld()
{
    m_Gathering = !m_Fec;
    m_Reorderer.Drain();
    m_Gathering = false;
    PublishRun(m_Run);
    m_Run.clear();
    if (m_Fec)
        PublishRun(m_Fec->corrector.Release());
}

void RtpReceivePath::PublishRun(std::span<RtpPacketPtr const> run)
{
    if (m_RunListener && !run.empty())
        return (*m_RunListener)(run);
    for (RtpPacketPtr const& packet : run)
        Publish(packet);
}

void RtpReceivePath::OnNumberingJump()
{
    m_Jumped = true;
}

/// The FEC ring holds 255 places more than the reorderer, and FEC may not be able to fill them.
void RtpReceivePath::PutLatePacket(RtpPacketPtr packet)
{
    if (m_Fec)
        m_Fec->corrector.AddLateMediaPacket(std::move(packet));
}

void RtpReceivePath::PutOrderedPacket(RtpPacketPtr packet)
{
    if (!m_Fec) {
        if (m_Gathering)
            return m_Run.push_back(std::move(packet));
        return Publish(std::move(packet));
    }
    // Each media packet pushes an older one out of the corrector, so the FEC threads must not be left behind.
    m_Fec->column.DeliverQueued();
    m_Fec->row.DeliverQueued();
    if (std::exchange(m_Jumped, false))
        PublishRun(m_Fec->corrector.Release());
    m_Fec->corrector.AddMediaStreamPacket(std::move(packet));
}

} // namespace Vyr
