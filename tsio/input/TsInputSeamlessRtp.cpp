#include <vyr/tsio/input/TsInputSeamlessRtp.h>

#include "tsio/input/RtpReceivePath.h"
#include <qen/Log.h>

namespace Vyr {
namespace {

std::unique_ptr<RtpReceivePath> MakePath(IpPayloadReceive::Listener const& onDatagram,
                                         RtpReceivePath::Listener const& onPacket,
                                         RtpReceivePath::RunListener const& onRun)
{
    auto path = std::make_unique<RtpReceivePath>(onDatagram);
    path->Subscribe(onPacket);
    path->SetRunListener(onRun);
    return path;
}

void ConfigureFec(RtpReceivePath& path, IpPayloadReceive::IpConfig_t const& config)
{
    if (RtpReceivePath::Fec_t* const fec = path.GetFec()) {
        fec->ConfigureColumn(config);
        fec->ConfigureRow(config);
    }
}

} // namespace

TsInputSeamlessRtp::TsInputSeamlessRtp()
    : m_Path1(MakePath({this, &TsInputSeamlessRtp::PutIpPayloadPath1},
                       {&m_Switcher, &RtpSeamlessSwitcher::PutRtpPacketPath1},
                       {&m_Switcher, &RtpSeamlessSwitcher::PutRtpPacketsPath1})),
      m_Path2(MakePath({this, &TsInputSeamlessRtp::PutIpPayloadPath2},
                       {&m_Switcher, &RtpSeamlessSwitcher::PutRtpPacketPath2},
                       {&m_Switcher, &RtpSeamlessSwitcher::PutRtpPacketsPath2}))
{
    m_Switcher.SubscribePacket({&m_RtpExtractor, &RtpExtractor::PutRtpPacket});
    m_Switcher.SubscribeStatus({this, &TsInputSeamlessRtp::UpdateStatus});
    m_RtpExtractor.Subscribe({&m_TsExtractor, &TsExtractor::PutBuffer});
    m_TsExtractor.Subscribe({this, &TsInput::SendPacket});
    m_TsExtractor.SubscribeStatus({this, &TsInputSeamlessRtp::ReceivePacketsPerFrame});
}

TsInputSeamlessRtp::~TsInputSeamlessRtp()
{
    // A subscriber may be asking for the counters of both paths.
    m_Switcher.UnsubscribePacket({&m_RtpExtractor, &RtpExtractor::PutRtpPacket});
    m_Switcher.Stop();
    for (RtpReceivePath* path : {m_Path1.get(), m_Path2.get()})
        if (path->GetMedia().IsRunning())
            path->GetMedia().Stop();
}

bool TsInputSeamlessRtp::ConfigureIp(SeamlessRtpConfig_t const& config)
{
    Stop();
    bool const hasPath1 = m_Path1->GetMedia().ConfigureIp(config.path1);
    bool const hasPath2 = m_Path2->GetMedia().ConfigureIp(config.path2);
    m_Config = config;
    ConfigureFecStreams(config);
    Start();
    return hasPath1 && hasPath2;
}

bool TsInputSeamlessRtp::ConfigureIpPath(SeamlessRtpConfig_t const& config, SeamlessRtpPath_e path)
{
    ConfigureFecStreams(config);
    IpPayloadReceive* const media = FindMedia(path);
    return media && media->ConfigureIp(path == SeamlessRtpPath_e::Path1 ? config.path1 : config.path2);
}

void TsInputSeamlessRtp::ConfigureFecStreams(SeamlessRtpConfig_t config)
{
    config.path2.m_Port -= config.path2.m_Port % 2;
    ConfigureFec(*m_Path1, config.path1);
    ConfigureFec(*m_Path2, config.path2);
}

void TsInputSeamlessRtp::SetFecEnabled(bool enabled)
{
    if (enabled == (m_Path1->GetFec() != nullptr))
        return;
    Stop();
    m_Path1->SetFecEnabled(enabled);
    m_Path2->SetFecEnabled(enabled);
    m_RtpExtractor.SetFecEnabled(enabled);
    if (m_Config)
        ConfigureFecStreams(*m_Config);
    Start();
}

void TsInputSeamlessRtp::SetSocketBufferSize(int size)
{
    m_Path1->GetMedia().SetSocketBufferSize(size);
    m_Path2->GetMedia().SetSocketBufferSize(size);
}

void TsInputSeamlessRtp::Start()
{
    m_Switcher.Start();
    m_Path1->ForEachReceiver(&IpPayloadReceive::Start);
    m_Path2->ForEachReceiver(&IpPayloadReceive::Start);
}

/// What the paths hold for reordering and repair goes through the switcher before it stops.
void TsInputSeamlessRtp::Stop()
{
    m_Path2->ForEachReceiver(&IpPayloadReceive::Stop);
    m_Path1->ForEachReceiver(&IpPayloadReceive::Stop);
    m_Path1->Drain();
    m_Path2->Drain();
    m_Switcher.Stop();
}

IpPayloadReceive* TsInputSeamlessRtp::FindMedia(SeamlessRtpPath_e path)
{
    switch (path) {
    case SeamlessRtpPath_e::Path1: return &m_Path1->GetMedia();
    case SeamlessRtpPath_e::Path2: return &m_Path2->GetMedia();
    }
    return nullptr;
}

void TsInputSeamlessRtp::StartPath(SeamlessRtpPath_e path)
{
    if (IpPayloadReceive* const media = FindMedia(path))
        media->Start();
}

void TsInputSeamlessRtp::StopPath(SeamlessRtpPath_e path)
{
    if (IpPayloadReceive* const media = FindMedia(path))
        media->Stop();
}

void TsInputSeamlessRtp::SendPathIgmpJoin(SeamlessRtpPath_e path)
{
    if (IpPayloadReceive* const media = FindMedia(path))
        media->SendIgmpJoin();
}

void TsInputSeamlessRtp::SendIgmpJoin()
{
    m_Path1->GetMedia().SendIgmpJoin();
    m_Path2->GetMedia().SendIgmpJoin();
}

void TsInputSeamlessRtp::SendIgmpLeave()
{
    m_Path1->GetMedia().SendIgmpLeave();
    m_Path2->GetMedia().SendIgmpLeave();
}

TsInputSeamlessRtp::SeamlessRtpStatus_t TsInputSeamlessRtp::GetSeamlessRtpStatus()
{
    std::lock_guard const lock(m_StatusMutex);
    m_Status.switcher = m_Switcher.GetStatus();
    return m_Status;
}

TsInputSeamlessRtp::SeamlessRtpCounters_t TsInputSeamlessRtp::GetRtpCounters(bool clear)
{
    return {m_Path1->GetReorderer().GetCounters(clear), m_Path2->GetReorderer().GetCounters(clear)};
}

FecCorrector::FecStatus_t TsInputSeamlessRtp::GetFecStatus(size_t pathNumber, bool clear)
{
    return (pathNumber == 2 ? m_Path2 : m_Path1)->GetFecStatus(clear);
}

void TsInputSeamlessRtp::PutIpPayloadPath1(ByteSlice datagram, uint64_t arrival)
{
    PutIpPayload(*m_Path1, *m_Path2, RtpReceivePath::ReadTransportRtp(std::move(datagram), arrival), arrival, __func__);
}

void TsInputSeamlessRtp::PutIpPayloadPath2(ByteSlice datagram, uint64_t arrival)
{
    PutIpPayload(*m_Path2, *m_Path1, RtpReceivePath::ReadTransportRtp(std::move(datagram), arrival), arrival, __func__);
}

/// A path that has fallen silent hands over what it held for reordering and repair before the switcher, which sees the
/// other path's datagrams only once they have passed reordering and repair, gives up waiting for it.
void TsInputSeamlessRtp::PutIpPayload(RtpReceivePath& path, RtpReceivePath& other, RtpPacketPtr packet,
                                      uint64_t arrival, char const* caller)
{
    if (!packet || packet->GetPaddedPayload()[0] != TsPacket::SYNC_BYTE)
        return m_PurgeLogs[&path == m_Path1.get() ? 0 : 1].Print("%s(): Purge IP packet", caller);
    other.ReleaseWhenSilent(arrival);
    path.Put(std::move(packet), arrival);
    {
        std::lock_guard const lock(m_StatusMutex);
        m_Status.ip.carriage = TsInputIp::Carriage_e::Rtp;
    }
    NotifyStatus();
}

/// The listeners hear one record at a time, from whichever thread finds them idle; the others go on with their
/// datagrams. The thread that held the listeners looks again once it has let them go, and tells a change that came
/// meanwhile, so that the status of a stream's last datagram is not left untold. It tells two records at most for a
/// datagram of its own, lest listeners that are always busy hold up its path for ever.
void TsInputSeamlessRtp::NotifyStatus()
{
    m_StatusPending = true;
    for (int round = 0; round < 2 && m_StatusPending; ++round) {
        std::unique_lock const notifying(m_NotifyMutex, std::try_to_lock);
        if (!notifying.owns_lock())
            return;
        m_StatusPending = false;
        SeamlessRtpStatus_t status;
        {
            std::lock_guard const lock(m_StatusMutex);
            if (m_NotifiedStatus == m_Status)
                continue;
            status = m_NotifiedStatus = m_Status;
        }
        m_StatusListeners(status);
    }
}

void TsInputSeamlessRtp::UpdateStatus(RtpSeamlessSwitcher::SeamlessRtpStatus_t const& status)
{
    std::lock_guard const lock(m_StatusMutex);
    m_Status.switcher = status;
}

void TsInputSeamlessRtp::ReceivePacketsPerFrame(TsExtractor::TsExtractorStatus_t const& status)
{
    std::lock_guard const lock(m_StatusMutex);
    m_Status.ip.packetsPerDatagram = status.packetsPerDatagram;
}

} // namespace Vyr
