#pragma once

#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/socket/IpPayloadReceive.h>

namespace Vyr {

/// One network path of an RTP input: receives, reorders and, with FEC, repairs.
///
///     media -> (the owner's check) -> reorderer -> [FEC corrector] -> subscribers
///                                 column, row ----------^
///
/// The owner starts, stops and configures the receivers, and has stopped them when it turns FEC on or off.
class RtpReceivePath : public Qen::CPublisher<void(RtpPacketPtr)> {
public:
    struct Fec_t {
        FecCorrector corrector;
        IpPayloadReceive column;
        IpPayloadReceive row;

        /// Each takes the media stream's configuration.
        bool ConfigureColumn(IpPayloadReceive::IpConfig_t config);
        bool ConfigureRow(IpPayloadReceive::IpConfig_t config);

        void PutColumnPayload(ByteSlice datagram, uint64_t arrival);
        void PutRowPayload(ByteSlice datagram, uint64_t arrival);
    };

    /// `onDatagram` gets the media datagrams, and gives those that it accepts to the reorderer.
    explicit RtpReceivePath(IpPayloadReceive::Listener const& onDatagram);
    /// Discards what is held.
    ~RtpReceivePath();

    /// Null unless the datagram is a whole RTP packet of payload type 33 with a payload.
    static RtpPacketPtr ReadTransportRtp(ByteSlice datagram, uint64_t arrival);

    IpPayloadReceive& GetMedia() { return m_Media; }
    RtpCorrector& GetReorderer() { return m_Reorderer; }
    /// Null while FEC is off.
    Fec_t* GetFec() { return m_Fec.get(); }
    /// All zero while FEC is off.
    FecCorrector::FecStatus_t GetFecStatus(bool clear);

    /// Makes new FEC receivers, without sockets, and a new corrector; or destroys them.
    void SetFecEnabled(bool enabled);
    /// Applies an operation to the media receiver and then to the FEC receivers, if any.
    void ForEachReceiver(void (IpPayloadReceive::*operation)());

    /// Delivers all that is held.
    void Drain();

private:
    /// For the reorderer's drain event: the numbering has jumped, by a loss or by a restarted sender. The FEC
    /// corrector keeps what it holds while the next packet lies within its ring's reach ahead, so that a burst lost
    /// on this path can still be rebuilt; otherwise it first delivers all that it holds, in order, lest the new
    /// numbering take the place of packets not yet delivered.
    void OnNumberingJump();
    void PutOrderedPacket(RtpPacketPtr packet);

    std::unique_ptr<Fec_t> m_Fec;
    std::optional<uint16_t> m_LastOrdered; ///< The number last handed to the FEC corrector.
    bool m_Jumped = false;
    RtpCorrector m_Reorderer;
    IpPayloadReceive m_Media;
};

} // namespace Vyr
