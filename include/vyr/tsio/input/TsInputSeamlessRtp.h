#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/repair/RtpExtractor.h>
#include <vyr/net/repair/RtpSeamlessSwitcher.h>
#include <vyr/tsio/input/TsExtractor.h>
#include <vyr/tsio/input/TsInputIp.h>

namespace Vyr {

class RtpReceivePath;

/// Receives one transport stream in RTP over two paths, and takes from one what the other lost (SMPTE ST 2022-7).
/// Each path is reordered and, on request, repaired from SMPTE ST 2022-1 streams of its own.
///
/// The operations are for one thread at a time, and subscribers call none but the getters. Packet subscribers run on
/// "VYR-RtpSwitcher" or inside Stop, and may keep the packets.
class VYR_API TsInputSeamlessRtp : public TsInput {
public:
    enum class SeamlessRtpPath_e : uint32_t { Path1, Path2 };

    struct SeamlessRtpConfig_t {
        IpPayloadReceive::IpConfig_t path1;
        IpPayloadReceive::IpConfig_t path2; ///< For its FEC ports, an odd port counts as the even one below it.
    };

    struct SeamlessRtpStatus_t {
        TsInputIp::IpStatus_t ip;
        RtpSeamlessSwitcher::SeamlessRtpStatus_t switcher;

        bool operator==(SeamlessRtpStatus_t const&) const = default;
    };

    struct SeamlessRtpCounters_t {
        RtpCorrector::RtpCounters_t path1;
        RtpCorrector::RtpCounters_t path2;
    };

    using StatusListener = Qen::CFunctor<void(SeamlessRtpStatus_t const&)>;

    TsInputSeamlessRtp();
    /// Need not be stopped; discards what is held.
    ~TsInputSeamlessRtp() override;

    /// Replaces the sockets and starts, even when it fails. True when both media sockets are there.
    bool ConfigureIp(SeamlessRtpConfig_t const& config);
    /// Replaces one media socket and all FEC sockets. What ran runs on, and SetFecEnabled will not use this record.
    bool ConfigureIpPath(SeamlessRtpConfig_t const& config, SeamlessRtpPath_e path);
    /// A change starts the input, whether or not it ran.
    void SetFecEnabled(bool enabled);
    /// For the media sockets to come.
    void SetSocketBufferSize(int size);
    void SetRtpSeamlessConfig(RtpSeamlessSwitcher::SeamlessRtpConfig_t const& config) { m_Switcher.Configure(config); }

    /// Does not join a multicast group.
    void Start() override;
    /// Stops the receivers, and then delivers, in order, what the paths held for reordering and repair and what the
    /// switcher held.
    void Stop() override;

    /// These touch the media receivers only. The FEC sockets hear a group through the media socket's membership.
    void StartPath(SeamlessRtpPath_e path);
    void StopPath(SeamlessRtpPath_e path);
    void SendPathIgmpJoin(SeamlessRtpPath_e path);
    void SendIgmpJoin();
    void SendIgmpLeave();

    /// A change is told with the next datagram, on the receiver thread of either path. While a listener runs, the
    /// other path's datagrams go on; changes made meanwhile are told with a datagram after it has returned.
    void SubscribeSeamlessRtpStatus(StatusListener const& listener) { m_StatusListeners.Subscribe(listener); }
    void UnsubscribeSeamlessRtpStatus(StatusListener const& listener) { m_StatusListeners.Unsubscribe(listener); }
    /// Clears the switcher's record of the paths on which packets were seen.
    SeamlessRtpStatus_t GetSeamlessRtpStatus();
    SeamlessRtpCounters_t GetRtpCounters(bool clear);
    /// Of path 2 for the number 2, else of path 1.
    FecCorrector::FecStatus_t GetFecStatus(size_t pathNumber, bool clear);

private:
    IpPayloadReceive* FindMedia(SeamlessRtpPath_e path);
    void ConfigureFecStreams(SeamlessRtpConfig_t config);
    void PutIpPayloadPath1(ByteSlice datagram, uint64_t arrival);
    void PutIpPayloadPath2(ByteSlice datagram, uint64_t arrival);
    void PutIpPayload(RtpReceivePath& path, RtpReceivePath& other, RtpPacketPtr packet, uint64_t arrival,
                      char const* caller);
    void NotifyStatus();
    void UpdateStatus(RtpSeamlessSwitcher::SeamlessRtpStatus_t const& status);
    void ReceivePacketsPerFrame(TsExtractor::TsExtractorStatus_t const& status);

    std::optional<SeamlessRtpConfig_t> m_Config;

    std::mutex m_NotifyMutex; ///< Held while the status listeners run; the datagram road never waits for it.
    std::atomic<bool> m_StatusPending = false; ///< A datagram brought a change while the listeners were busy.
    Qen::CDelegate<void(SeamlessRtpStatus_t const&)> m_StatusListeners;
    std::mutex m_StatusMutex; ///< Guards the two records below it.
    SeamlessRtpStatus_t m_NotifiedStatus;
    SeamlessRtpStatus_t m_Status;

    // Last stage first, so that each outlives the threads that call it.
    TsExtractor m_TsExtractor;
    RtpExtractor m_RtpExtractor;
    RtpSeamlessSwitcher m_Switcher;
    std::unique_ptr<RtpReceivePath> m_Path1;
    std::unique_ptr<RtpReceivePath> m_Path2;

    LogLimiter m_PurgeLogs[2]; ///< One for each path.
};

} // namespace Vyr
