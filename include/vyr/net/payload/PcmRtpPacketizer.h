#pragma once

#include <qen/Condition.h>
#include <vyr/net/payload/RtpPacketizer.h>

#include <atomic>
#include <vector>

namespace Vyr {

/// Sends linear PCM, unchanged, in packets of 125 microseconds with payload type 99 and the sample count as timestamp.
///
/// Any thread may feed it. Subscribers run on "VYR-PcmRtpPacketizer", which sends a packet every 125 microseconds
/// however the sound arrives, and back to back while MAX_PACED_BACKLOG or more are waiting. It sends no side data.
class VYR_API PcmRtpPacketizer : public RtpPacketizer {
public:
    static constexpr uint64_t PACKET_TIME_US = 125;
    static constexpr size_t MAX_PACED_BACKLOG = 1600;
    /// Ten seconds. While stopped, the oldest packets beyond this are dropped.
    static constexpr size_t MAX_STOPPED_BACKLOG = 80'000;

    /// Starts at once.
    PcmRtpPacketizer();
    ~PcmRtpPacketizer() override;

    /// Sound is dropped until this has given the format.
    void PutAudioInfo(AudioCodecInfo_t const& info) override;
    /// What does not fill a packet waits for the next call. The PTS is not used.
    void PutData(ByteSlice const& data, Pcr const& pts) override;
    /// Unlike PutData, it drops the sound while stopped.
    void ProcessAu(AccessUnit const& unit) override;

    void Start();
    /// Returns once the subscribers have. Waiting packets stay.
    void Stop();

    /// Holds the calling thread.
    static void NanoSleep(unsigned int microseconds);

private:
    bool ProcessPacket();

    std::mutex m_Mutex; ///< Guards what follows, and changes of m_IsRunning.
    size_t m_BytesPerPacket = 0;
    uint64_t m_SamplesPerPacket = 0;
    uint64_t m_RtpTimestamp = 0;
    std::vector<unsigned char> m_Remainder;
    std::deque<RtpPacket> m_PacketQueue;
    uint64_t m_NextSendTime = 0;

    std::atomic<bool> m_IsRunning = false;
    Qen::CCondition m_Changed;
    Qen::CThread m_Thread;
};

} // namespace Vyr
