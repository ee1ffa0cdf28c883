#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/foundation/stats/BitrateCalculator.h>
#include <vyr/net/payload/AvcPayload.h>
#include <vyr/net/socket/IpPayloadReceive.h>
#include <vyr/tsproc/container/ProgramMapPublisher.h>

namespace Vyr {

/// Receives one H.264 stream in RTP (RFC 6184, payload type 96) and offers it as a fixed program with one stream.
///
/// Each access unit makes one fragment, on the receiver's thread; listeners may keep both. Program maps come on
/// "VYR-SharedSched"; the destructor waits for one that is being delivered.
/// Subscriptions and GetBitrate are for any thread, the other operations for one at a time.
class VYR_API EsIpContainer : public MediaContainer {
public:
    static constexpr unsigned int INIT_PROGRAM_ID = 48;
    static constexpr unsigned int INIT_VIDEO_ID = 49;

    EsIpContainer();
    ~EsIpContainer() override;

    void SubscribeProgramMap(ProgramMapListener const& listener) override;
    /// The remaining listeners get the map again.
    void UnsubscribeProgramMap(ProgramMapListener const& listener) override;
    void SubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) override;
    void UnsubscribeFragment(unsigned int program, unsigned int pid, FragmentListener listener) override;
    void SubscribeCc(CcListener const&) override {}
    void UnsubscribeCc(CcListener const&) override {}
    /// A new clock each time, which nothing feeds.
    std::shared_ptr<Stc> GetStc(unsigned int program, unsigned int pid) override;
    bool SubscribeAu(AuListener const& listener) override;
    bool UnsubscribeAu(AuListener const& listener) override;

    bool ConfigureIp(IpPayloadReceive::IpConfig_t const& config);
    /// Applies from the next ConfigureIp.
    void SetSocketBufferSize(int size) { m_Receiver.SetSocketBufferSize(size); }
    void SendIgmpJoin() { m_Receiver.SendIgmpJoin(); }
    void Start() { m_Receiver.Start(); }
    /// Also delivers the picture in progress, which no next one ends.
    void Stop();

    /// Bits per second since the previous call.
    uint64_t GetBitrate();

private:
    using FragmentConverter_t = Qen::CDelegate<void(Fragment const&)>;

    void PutMediaPayload(ByteSlice datagram, uint64_t arrival);
    void PutAu(AccessUnit const& unit);
    std::shared_ptr<FragmentConverter_t> FindVideoConverter();

    Qen::CDelegate<void(unsigned int, unsigned int, AccessUnit const&)> m_AuListeners;

    std::mutex m_Mutex; ///< Guards the converters and the calculations of the bitrate; never held during a callback.
    std::map<unsigned int, std::shared_ptr<FragmentConverter_t>> m_Converters;
    BitrateCalculator m_Bitrate;

    AvcRtpDepacketizer m_Depacketizer;
    IpPayloadReceive m_Receiver;
    ProgramMapPublisher m_ProgramMap; ///< Last, so that its listeners find the container whole until they are done.

    LogLimiter m_PayloadTypeLog;
};

} // namespace Vyr
