#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpExtractor.h>
#include <vyr/tsio/input/TsExtractor.h>
#include <vyr/tsio/input/TsInputIp.h>

namespace Vyr {

class RtpReceivePath;

/// Receives a transport stream in plain UDP or in RTP, telling the two apart by itself. RTP is reordered and, on
/// request, repaired from the SMPTE ST 2022-1 streams on the port + 2 (columns) and + 4 (rows).
///
/// The operations are for one thread at a time. Subscribers run on a receiver's thread or inside Stop, may keep the
/// packets, and call nothing here but the getters.
class VYR_API TsInputIpSocket : public TsInputIp {
public:
    struct RtpStatus_t {
        RtpCorrector::RtpCounters_t counters;
        FecCorrector::FecStatus_t fec; ///< All zero while FEC is off.
    };

    TsInputIpSocket();
    /// Stops, so the subscribers must still be there.
    ~TsInputIpSocket() override;

    /// Replaces the sockets.
    bool ConfigureIp(IpPayloadReceive::IpConfig_t const& config) override;
    /// While stopped. A change replaces the sockets.
    void SetFecEnabled(bool enabled);
    /// Accepts packets without the sync byte; a datagram is then plain UDP if it is a whole number of packets.
    void IgnoreSyncByteCheck(bool ignore);
    /// For the media socket of the next ConfigureIp.
    void SetSocketBufferSize(int size);

    /// Does not join a multicast group.
    void Start() override;
    /// Delivers the packets that were held back for reordering and repair.
    void Stop() override;
    void SendIgmpJoin();
    void SendIgmpLeave();

    /// The listener is called at once, and then on every change.
    void SubscribeIpStatus(IpStatusListener const& listener) override;
    RtpStatus_t GetRtpStatus(bool clear);

    /// As IpPayloadReceive gives them. FEC stream 1 has the columns and 2 the rows; "0:0" while FEC is off.
    std::string GetMediaLocalAddress() const;
    std::string GetMediaPeerAddress() const;
    std::string GetFec1LocalAddress() const;
    std::string GetFec1PeerAddress() const;
    std::string GetFec2LocalAddress() const;
    std::string GetFec2PeerAddress() const;

private:
    bool SetIpConfig();
    void PutMediaPayload(ByteSlice datagram, uint64_t arrival);
    bool IsPlainUdp(ByteView datagram) const;
    bool IsSynced(ByteView payload) const;
    void ExtractPackets(ByteSlice payload, uint64_t arrival);
    void SetCarriage(Carriage_e carriage);
    void ReceivePacketsPerFrame(TsExtractor::TsExtractorStatus_t const& status);
    void NotifyStatusSubscribers();

    std::optional<IpPayloadReceive::IpConfig_t> m_Config;
    std::atomic<bool> m_IgnoreSyncByte = false;

    /// Guards the status and the extractor, which the FEC receivers' threads reach too.
    Qen::CMutex m_Mutex{"TsInputIpSocket"};
    IpStatus_t m_Status;
    IpStatus_t m_NotifiedStatus;
    TsExtractor m_TsExtractor;

    RtpExtractor m_RtpExtractor;
    std::unique_ptr<RtpReceivePath> m_Path;

    LogLimiter m_PurgeLog;
};

} // namespace Vyr
