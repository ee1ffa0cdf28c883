#pragma once

#include <qen/Delegate.h>
#include <vyr/es/core/AccessUnit.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/packet/RtpPacket.h>
#include <vyr/net/payload/FrameInfo.h>

#include <optional>
#include <queue>
#include <vector>

namespace Vyr {

/// Base of the receiving side of the payload formats: validates one RTP stream (RFC 3550 appendix A.1), restores its
/// order, and hands out the access units that the derived class finds in it.
///
/// One thread feeds it, and subscribers run inside PutPacket. `Subscribe` gives a unit's bytes and the frame's side
/// data, if any. A unit's PTS has the RTP timestamp as its base. A stream's first packet is on probation: unless it is
/// numbered 1, it is dropped.
class VYR_API RtpDepacketizer : public Qen::CPublisher<void(ByteSlice const& data, ByteSlice const& frameInfo)> {
public:
    static constexpr uint16_t MAX_DROPOUT = 3000;
    static constexpr uint16_t MAX_MISORDER = 100;
    static constexpr uint16_t MIN_SEQUENTIAL = 2;
    static constexpr uint32_t RTP_SEQ_MOD = 65536;
    static constexpr uint32_t RTP_BAD_SEQ = RTP_SEQ_MOD + 1;
    /// So many packets may wait for a missing one.
    static constexpr size_t MAX_RTP_QUEUE_SIZE = 10;
    static constexpr uint32_t MAX_REORDER_TRY_TIMES = 10;
    static constexpr size_t MAX_EXTENSION_LEN = FrameInfoAssembler::CAPACITY;

    using AuListener = Qen::CFunctor<void(AccessUnit const&)>;

    virtual ~RtpDepacketizer();

    void SubscribeAu(AuListener const& listener) { m_AuSubscribers.Subscribe(listener); }
    void UnsubscribeAu(AuListener const& listener) { m_AuSubscribers.Unsubscribe(listener); }

    /// Takes the packets as they arrive. One that is early is kept, so its buffer must not be written again.
    void PutPacket(RtpPacket const& packet);

protected:
    /// Gets the packets in order. The payload is empty in one that carried only side data.
    virtual void ProcessPayload(ByteSlice const& payload, uint32_t rtpTimestamp, bool marker) = 0;
    void SendAu(AccessUnit const& unit);

private:
    struct RtpQueuePacket_t {
        RtpPacket packet;
        int64_t extendedSequence;

        bool operator>(RtpQueuePacket_t const& other) const { return extendedSequence > other.extendedSequence; }
    };

    bool CheckPacketInSequence(uint16_t sequence);
    void InitRtpSequence();
    void CheckQueue();
    void ProcessPacket(RtpPacket const& packet, int64_t extendedSequence);

    Qen::CDelegate<void(AccessUnit const&)> m_AuSubscribers;
    FrameInfoAssembler m_FrameInfo;
    std::priority_queue<RtpQueuePacket_t, std::vector<RtpQueuePacket_t>, std::greater<>> m_RtpQueue;
    std::optional<int64_t> m_LastProcessSeq; ///< Extended; none until the first packet after a reset.
    uint16_t m_MaxSeq = 0;
    int m_Probation = MIN_SEQUENTIAL - 1;
    uint32_t m_BadSeq = RTP_BAD_SEQ;
    uint32_t m_ReOrderTryCounter = 0;

    LogLimiter m_SequenceLog;
    LogLimiter m_RestartLog;
};

} // namespace Vyr
