#pragma once

#include <qen/Functor.h>
#include <vyr/atsc3/link/Atsc3Packet.h>
#include <vyr/net/packet/IpPacket.h>

#include <array>
#include <map>

namespace Vyr {

/// A source of an ATSC 3.0 broadcast, as link-layer packets or as IP packets.
///
/// Listeners run on the port's threads, and must not be running there any more once they have been unsubscribed.
class VYR_API Atsc3RxPort {
public:
    using Atsc3PacketListener = Qen::CFunctor<void(Atsc3Packet const&)>;
    using IpPacketListener = Qen::CFunctor<void(IpPacket const&)>;

    virtual ~Atsc3RxPort() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;

    /// False when the port delivers no link-layer packets.
    virtual bool SubscribeAtsc3Packet(Atsc3PacketListener const& listener) = 0;
    virtual void UnsubscribeAtsc3Packet(Atsc3PacketListener const& listener) = 0;
    virtual bool SubscribeIpPacket(IpPacketListener const& listener) = 0;
    virtual bool UnsubscribeIpPacket(IpPacketListener const& listener) = 0;
};

/// What a tuner knows about its signal. The library reads only `plpHasLls`; the other values are the hardware's own.
struct Atsc3RxStatistics_t {
    uint8_t isLocked = 0;
    uint32_t signalLevel = 0;
    uint32_t signalQuality = 0;
    std::array<uint8_t, 16> demodulatorData{};
    std::array<uint8_t, 16> plpData{};
    /// By physical layer pipe. Each that carries low-level signalling makes the receiver expect one group of it.
    std::map<unsigned int, bool> plpHasLls;
};

/// A tuner, which a hardware module supplies and the host starts and stops.
class VYR_API Atsc3RxRfPort : public Atsc3RxPort {
public:
    // Operations that the library does not call, in their places in the modules' virtual tables. They do nothing unless
    // a module gives them a body.

    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void Reserved3() {}

    /// Called from the host's thread and from the processor's.
    virtual Atsc3RxStatistics_t GetStatistics() = 0;
};

} // namespace Vyr
