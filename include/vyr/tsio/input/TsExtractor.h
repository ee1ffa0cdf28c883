#pragma once

#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/tsio/timing/TsSmoother.h>

namespace Vyr {

/// Cuts datagram payloads into ArrivalTsPackets, which share the datagram's buffer and may be kept.
///
/// One thread at a time calls PutBuffer. Subscribers run inside it or, while smoothing, on "VYR-TsSmooth". Any thread
/// may change the settings; they apply from the next datagram.
class VYR_API TsExtractor : public Qen::CPublisher<void(TsPacket const&)> {
public:
    struct TsExtractorStatus_t {
        uint32_t packetsPerDatagram = 0;
    };

    using StatusListener = Qen::CFunctor<void(TsExtractorStatus_t const&)>;

    /// Told of a change inside PutBuffer, before that datagram's packets.
    void SubscribeStatus(StatusListener const& listener) { m_StatusListeners.Subscribe(listener); }
    void UnsubscribeStatus(StatusListener const& listener) { m_StatusListeners.Unsubscribe(listener); }

    /// Otherwise a packet without the sync byte is skipped.
    void IgnoreSyncByteCheck(bool ignore) { m_IgnoreSyncByte = ignore; }

    /// Sends the packets through a TsSmoother. Turning it off drops what that has queued.
    void UseInputSmoothing(bool use) { m_UseSmoothing = use; }
    void SetBufferType(TsSmoother::BufferType_e type);
    void SetDelay(uint64_t delay);

    /// `arrival` is in 27 MHz ticks. A payload that is not a whole number of packets is dropped.
    void PutBuffer(ByteSlice payload, uint64_t arrival);

private:
    void UpdateSmoother();
    void ReceivePacket(TsPacket const& packet) { Publish(packet); }

    TsExtractorStatus_t m_Status;
    Qen::CDelegate<void(TsExtractorStatus_t const&)> m_StatusListeners;
    std::atomic<bool> m_IgnoreSyncByte = false;
    std::atomic<bool> m_UseSmoothing = false;
    std::atomic<TsSmoother::BufferType_e> m_BufferType = TsSmoother::BUFFER_TYPE_TIME;
    std::atomic<uint64_t> m_Delay = 0;
    std::atomic<bool> m_SmootherOutdated = false; ///< It has yet to be given the type and the delay.
    std::unique_ptr<TsSmoother> m_Smoother;

    LogLimiter m_SizeLog;
};

} // namespace Vyr
