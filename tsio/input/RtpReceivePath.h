#pragma once

#include "net/repair/PathSilence.h"
#include <vyr/net/repair/FecCorrector.h>
#include <vyr/net/repair/RtpCorrector.h>
#include <vyr/net/socket/IpPayloadReceive.h>

#include <atomic>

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

    using RunListener = Qen::CFunctor<void(std::span<RtpPacketPtr const>)>;

    /// `onDatagram` gets the media datagrams, and gives those that it accepts to the reorderer.
    explicit RtpReceivePath(IpPayloadReceive::Listener const& onDatagram);
    /// Discards what is held.
    ~RtpReceivePath();

    /// Null unless the datagram is a whole RTP packet of payload type 33 whose payload is a whole number of TS packets:
    /// one cut short is lost, not delivered, so that a copy or FEC may still fill its place.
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

    /// For what the path releases at once, when it drains or its FEC corrector gives up what it held at a jump in the
    /// numbering. Without one, such a run goes to the subscribers packet by packet.
    void SetRunListener(RunListener const& listener) { m_RunListener = listener; }

    /// To the reorderer, for a datagram that arrived then, in 27 MHz ticks.
    void Put(RtpPacketPtr packet, uint64_t arrival);
    /// For each datagram of another path, with its arrival time. Once the other's datagrams have run on since this
    /// path's latest for half as long as the seamless switcher waits for a path, delivers all that is held, which
    /// nothing more will push out, once. For any thread.
    void ReleaseWhenSilent(uint64_t now);
    /// Delivers all that is held.
    void Drain();

private:
    /// For the reorderer's drain event: the sender has restarted. Before the new numbering comes in, the FEC corrector
    /// gives up all that it holds of the old one, in order, lest the numbers between them count as lost or the new
    /// take the place of the old.
    void OnNumberingJump();
    void PutOrderedPacket(RtpPacketPtr packet);
    void PutLatePacket(RtpPacketPtr packet);
    void PublishRun(std::span<RtpPacketPtr const> run);
    void DrainHeld();

    std::mutex m_Mutex; ///< For what the path holds: its own thread puts, another may release.
    PathSilence m_Silence;
    /// Since its latest datagram; read without the lock, so that a path released costs the other's datagrams nothing.
    std::atomic<bool> m_Released = false;
    std::unique_ptr<Fec_t> m_Fec;
    bool m_Jumped = false;
    std::optional<RunListener> m_RunListener;
    bool m_Gathering = false;        ///< The reorderer is draining, without FEC.
    std::vector<RtpPacketPtr> m_Run; ///< What it has released meanwhile.
    RtpCorrector m_Reorderer;
    IpPayloadReceive m_Media;
};

} // namespace Vyr
