#pragma once

#include <qen/Address.h>
#include <qen/Functor.h>
#include <vyr/Export.h>
#include <vyr/ts/packet/TsPacket.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Vyr {

/// One network path of an SRT connection.
struct SrtLinkConfig_t {
    std::string nicName;    ///< Empty: whichever has the local address.
    uint32_t ipVersion = 0; ///< 0 for IPv4, 1 for IPv6.
    Qen::CIpAddress localAddress;
    Qen::CIpV6Address localAddressV6;
    uint16_t localPort = 0; ///< 0: any.
    Qen::CIpAddress remoteAddress;
    Qen::CIpV6Address remoteAddressV6;
    uint16_t remotePort = 0;
};

struct SrtInputConfig_t {
    enum class Mode_e : uint32_t { Caller };

    Mode_e mode = Mode_e::Caller;
    uint64_t connectTimeout = 0; ///< Milliseconds; 0 leaves it to the module.
    std::string passphrase;      ///< Empty for a clear stream.
    std::string streamId;
    uint64_t payloadSize = 7 * TsPacket::SIZE;
    uint64_t receiveBufferSize = 0;            ///< Bytes; 0 leaves it to the module.
    std::map<uint64_t, SrtLinkConfig_t> links; ///< By link number, from 1.
    uint8_t bonding = 0;                       ///< Not 0: the links form one connection.
    uint64_t latency = 20;                     ///< Milliseconds.
    uint32_t keyLength = 0;                    ///< Bytes; 0 takes the sender's.
};

enum class SrtConnectionState_e : uint32_t { Disconnected, Connecting, Connected };

/// Counted since the connection was made or the statistics were last cleared.
struct SrtTraffic_t {
    uint64_t packets = 0;
    uint64_t bytes = 0;
};

/// In SRT packets, counted like SrtTraffic_t.
struct SrtLosses_t {
    uint64_t lost = 0; ///< Found missing; most are then retransmitted.
    uint64_t retransmitted = 0;
    uint64_t dropped = 0; ///< Given up.
    uint64_t undecrypted = 0;
};

/// In milliseconds.
struct SrtBuffer_t {
    uint32_t latency = 0; ///< As agreed with the sender.
    uint32_t level = 0;
};

/// What became of the payload, counted like SrtTraffic_t.
struct SrtDelivery_t {
    uint64_t tsPackets = 0;
    uint64_t discardedBytes = 0; ///< Of no whole transport packet: before a sync byte, or cut by a lost message.
};

struct SrtLinkStatus_t {
    SrtConnectionState_e state = SrtConnectionState_e::Disconnected;
    SrtTraffic_t traffic;
    double roundTripTime = 0; ///< Milliseconds.
    SrtLosses_t losses;
    bool active = false; ///< It carries the stream, and is not standing by.
    std::string lastError;
    SrtBuffer_t buffer;
    bool clear = false; ///< See SrtInput::GetStatus.
    Qen::CIpAddress remoteAddress;
    Qen::CIpV6Address remoteAddressV6;
    uint16_t remotePort = 0;
    uint16_t localPort = 0;
    uint64_t connectedAt = 0;    ///< Qen::Time::GetTicks1M; 0 for never.
    uint64_t lastReceivedAt = 0; ///< Likewise.
};

struct SrtInputStatus_t {
    SrtConnectionState_e state = SrtConnectionState_e::Disconnected;
    SrtTraffic_t traffic;
    double roundTripTime = 0; ///< Milliseconds.
    SrtLosses_t losses;
    bool clear = false;    ///< See SrtInput::GetStatus.
    std::string lastError; ///< Why the connection failed or ended. It never holds a secret.
    SrtBuffer_t buffer;
    bool encrypted = false;
    uint32_t keyLength = 0; ///< Bytes.
    bool rejected = false;  ///< The call was not accepted, for `rejectReason` (SRT's code).
    uint32_t rejectReason = 0;
    bool receiving = false; ///< Payload arrived within the last second.
    SrtDelivery_t delivery;
    std::map<uint64_t, SrtLinkStatus_t> links;
};

/// Receives a transport stream over one SRT connection.
///
/// Its owner makes one call at a time. Subscribers run on a thread of the object's own, and from there GetStatus may be
/// called too. Destroying it ends the reception.
class VYR_API SrtInput {
public:
    using Listener = Qen::CFunctor<void(TsPacket const&)>;

    virtual ~SrtInput() = default;

    /// Begins to connect, and does not wait for the outcome.
    virtual void Start() = 0;
    /// Afterwards no subscriber runs, and neither the connection nor a link is reported as connected.
    virtual void Stop() = 0;
    virtual void Subscribe(Listener const& listener) = 0;
    virtual void Unsubscribe(Listener const& listener) = 0;
    /// For the next Start.
    virtual void Configure(SrtInputConfig_t const& config) = 0;
    /// True when it filled the record. Where a `clear` flag is set on entry, those counters then start again at 0.
    virtual bool GetStatus(SrtInputStatus_t& status) = 0;
};

/// The SRT transport, which the host supplies. <vyr/adapters/srt/LibSrtModule.h> has one.
class VYR_API SrtModule {
public:
    virtual ~SrtModule() = default;

    /// May return null.
    virtual std::unique_ptr<SrtInput> CreateInput() = 0;
};

} // namespace Vyr
