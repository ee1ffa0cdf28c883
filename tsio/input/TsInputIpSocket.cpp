#include <vyr/tsio/input/TsInputIpSocket.h>

#include "tsio/input/RtpReceivePath.h"
#include <qen/Log.h>

namespace Vyr {
namespace {

constexpr char NO_ADDRESS[] = "0:0";

} // namespace

TsInputIpSocket::TsInputIpSocket()
    : m_Path(std::make_unique<RtpReceivePath>(IpPayloadReceive::Listener(this, &TsInputIpSocket::PutMediaPayload)))
{
    m_Path->Subscribe({&m_RtpExtractor, &RtpExtractor::PutRtpPacket});
    m_RtpExtractor.Subscribe({this, &TsInputIpSocket::ExtractPackets});
    m_TsExtractor.Subscribe({this, &TsInput::SendPacket});
    m_TsExtractor.SubscribeStatus({this, &TsInputIpSocket::ReceivePacketsPerFrame});
}

TsInputIpSocket::~TsInputIpSocket()
{
    TsInputIpSocket::Stop();
}

bool TsInputIpSocket::ConfigureIp(IpPayloadReceive::IpConfig_t const& config)
{
    m_Config = config;
    return SetIpConfig();
}

bool TsInputIpSocket::SetIpConfig()
{
    RtpReceivePath::Fec_t* const fec = m_Path->GetFec();
    if (!m_Path->GetMedia().ConfigureIp(*m_Config))
        Qen::MyPrintf("%s()%d: Failed to configure media input.", __func__, __LINE__);
    else if (fec && !fec->ConfigureColumn(*m_Config))
        Qen::MyPrintf("%s()%d: Failed to configure FEC stream 1 input.", __func__, __LINE__);
    else if (fec && !fec->ConfigureRow(*m_Config))
        Qen::MyPrintf("%s()%d: Failed to configure FEC stream 2 input.", __func__, __LINE__);
    else
        return true;
    return false;
}

void TsInputIpSocket::SetFecEnabled(bool enabled)
{
    if (enabled == (m_Path->GetFec() != nullptr))
        return;
    m_Path->SetFecEnabled(enabled);
    m_RtpExtractor.SetFecEnabled(enabled);
    if (m_Config)
        SetIpConfig();
}

void TsInputIpSocket::IgnoreSyncByteCheck(bool ignore)
{
    m_IgnoreSyncByte = ignore;
    m_TsExtractor.IgnoreSyncByteCheck(ignore);
}

void TsInputIpSocket::SetSocketBufferSize(int size)
{
    m_Path->GetMedia().SetSocketBufferSize(size);
}

void TsInputIpSocket::Start()
{
    m_Path->ForEachReceiver(&IpPayloadReceive::Start);
}

void TsInputIpSocket::Stop()
{
    m_Path->ForEachReceiver(&IpPayloadReceive::Stop);
    m_Path->Drain();
}

void TsInputIpSocket::SendIgmpJoin()
{
    m_Path->ForEachReceiver(&IpPayloadReceive::SendIgmpJoin);
}

void TsInputIpSocket::SendIgmpLeave()
{
    m_Path->ForEachReceiver(&IpPayloadReceive::SendIgmpLeave);
}

void TsInputIpSocket::SubscribeIpStatus(IpStatusListener const& listener)
{
    std::lock_guard const lock(m_Mutex);
    TsInputIp::SubscribeIpStatus(listener);
    if (listener)
        listener(m_Status);
}

TsInputIpSocket::RtpStatus_t TsInputIpSocket::GetRtpStatus(bool clear)
{
    return {m_Path->GetReorderer().GetCounters(clear), m_Path->GetFecStatus(clear)};
}

std::string TsInputIpSocket::GetMediaLocalAddress() const
{
    return m_Path->GetMedia().GetLocalAddress();
}

std::string TsInputIpSocket::GetMediaPeerAddress() const
{
    return m_Path->GetMedia().GetPeerAddress();
}

std::string TsInputIpSocket::GetFec1LocalAddress() const
{
    return m_Path->GetFec() ? m_Path->GetFec()->column.GetLocalAddress() : NO_ADDRESS;
}

std::string TsInputIpSocket::GetFec1PeerAddress() const
{
    return m_Path->GetFec() ? m_Path->GetFec()->column.GetPeerAddress() : NO_ADDRESS;
}

std::string TsInputIpSocket::GetFec2LocalAddress() const
{
    return m_Path->GetFec() ? m_Path->GetFec()->row.GetLocalAddress() : NO_ADDRESS;
}

std::string TsInputIpSocket::GetFec2PeerAddress() const
{
    return m_Path->GetFec() ? m_Path->GetFec()->row.GetPeerAddress() : NO_ADDRESS;
}

void TsInputIpSocket::PutMediaPayload(ByteSlice datagram, uint64_t arrival)
{
    if (IsPlainUdp(datagram)) {
        SetCarriage(Carriage_e::Udp);
        ExtractPackets(std::move(datagram), arrival);
    } else if (RtpPacketPtr packet = RtpReceivePath::ReadTransportRtp(std::move(datagram), arrival);
               packet && IsSynced(packet->GetPaddedPayload())) {
        SetCarriage(Carriage_e::Rtp);
        m_Path->GetReorderer().AddPacket(std::move(packet));
    } else {
        return m_PurgeLog.Print("%s(): Purge IP packet", __func__);
    }
    NotifyStatusSubscribers();
}

bool TsInputIpSocket::IsPlainUdp(ByteView datagram) const
{
    if (m_IgnoreSyncByte)
        return datagram.size() % TsPacket::SIZE == 0;
    return !datagram.empty() && datagram[0] == TsPacket::SYNC_BYTE;
}

bool TsInputIpSocket::IsSynced(ByteView payload) const
{
    return m_IgnoreSyncByte || payload[0] == TsPacket::SYNC_BYTE;
}

void TsInputIpSocket::ExtractPackets(ByteSlice payload, uint64_t arrival)
{
    std::lock_guard const lock(m_Mutex);
    m_TsExtractor.PutBuffer(std::move(payload), arrival);
}

void TsInputIpSocket::SetCarriage(Carriage_e carriage)
{
    std::lock_guard const lock(m_Mutex);
    m_Status.carriage = carriage;
}

void TsInputIpSocket::ReceivePacketsPerFrame(TsExtractor::TsExtractorStatus_t const& status)
{
    m_Status.packetsPerDatagram = status.packetsPerDatagram; // inside ExtractPackets
    NotifyStatusSubscribers();
}

void TsInputIpSocket::NotifyStatusSubscribers()
{
    std::lock_guard const lock(m_Mutex);
    if (std::exchange(m_NotifiedStatus, m_Status) != m_Status)
        PublishIpStatus(m_Status);
}

} // namespace Vyr
