#pragma once

#include <vyr/atsc3/bmff/BmffContainer.h>
#include <vyr/atsc3/signalling/LlsParser.h>
#include <vyr/atsc3/signalling/SlsParser.h>
#include <vyr/tsproc/container/MediaContainer.h>

namespace Vyr {

/// Receives the ROUTE services of an ATSC 3.0 broadcast (A/331, annex A): a program for each service, whose stream ids
/// are transport session identifiers.
///
/// The program map is published for each service table, once every service is described. A service's media is dropped
/// until its signalling has been read, and its signalling afterwards.
/// Packets must arrive in order. One thread feeds the container, subscribes to the map and runs the listeners; see
/// BmffContainer for the rest.
class VYR_API RouteContainer {
public:
    /// Program::m_PmtReceived of a ROUTE service.
    static constexpr uint32_t PROGRAM_SOURCE = 4;
    /// After so many repetitions of known signalling, the map no longer waits for the services that are missing.
    static constexpr uint64_t MAX_REPEATS = 50;

    /// A table that differs from the current one starts afresh the services that it adds, removes or alters.
    void SetPidIpMap(Atsc3ServiceTable const& services);
    /// `isProtected` is what the service list says.
    void HandleService(std::string const& key, std::string const& shortServiceName, UdpDatagram const& datagram,
                       bool isProtected);

    /// A service as FindService resolves its key, until SetPidIpMap removes or alters it.
    struct Service_t;
    Service_t* FindService(std::string const& key);
    /// The same as HandleService with the key, without looking it up.
    void HandleService(Service_t& service, std::string const& shortServiceName, UdpDatagram const& datagram,
                       bool isProtected);

    /// The listener is called at once with the programs so far.
    void SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);
    void UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener);

    void Subscribe(MediaContainer::AuListener const& listener) { m_Bmff.Subscribe(listener); }
    void Unsubscribe(MediaContainer::AuListener const& listener) { m_Bmff.Unsubscribe(listener); }
    void SubscribeCc(MediaContainer::CcListener const& listener) { m_Bmff.SubscribeCc(listener); }
    void UnsubscribeCc(MediaContainer::CcListener const& listener) { m_Bmff.UnsubscribeCc(listener); }
    void SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    void UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener);
    /// Both must precede the first media packet.
    void SetCertAccessInfo(std::string const& serverUrl, std::string const& user, std::string const& password);
    void SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info) { m_Bmff.SetCdmClientInfo(info); }

    /// The first step of HandleService: handles signalling, and is true for a media packet that is to be passed on.
    /// `serviceId` stays as it is for an unknown key.
    bool GetBmffMetadata(std::string const& key, UdpDatagram const& datagram, std::string& serviceId,
                         std::string const& shortServiceName, unsigned int& tsi, ByteSlice& data);
    /// Adds the program that the service's signalling describes. True when it has published the map.
    bool CreateProgramMap(std::string const& serviceId, std::string const& shortServiceName);
    /// Knows HEVC and AC-4.
    static Program::StreamType_e TranslateCodec(std::string const& codecs);

private:
    struct Channel_t {
        SlsParser::ContentProtection_t protection;
        bool isProtected = false;
    };

    /// A channel of a service as its media packets find it.
    struct ChannelState_t {
        unsigned int tsi;
        Channel_t channel;
        BmffContainer::StreamRef_t stream{};
    };

public:
    struct Service_t {
        std::string key;
        std::string serviceId;
        /// Its signalling has been read.
        bool isParsed = false;
        std::vector<ChannelState_t> channels{};
    };

private:
    /// More channels than a service has; a further one starts them afresh.
    static constexpr size_t MAX_CHANNELS = 64;

    ChannelState_t& ChannelOf(Service_t& service, unsigned int tsi);
    void ReadSignalling(Service_t& service, std::string const& shortServiceName, UdpDatagram const& datagram);

    /// Publishes the map once every service has a program or has been described, or after so many repetitions.
    bool PublishIfComplete();
    void AddSession(std::string const& serviceId, std::string const& shortServiceName,
                    SlsParser::StsidRs_t const& session, SlsParser::Mpd_t const& mpd);

    SlsParser m_SlsParser;
    Atsc3ServiceTable m_Services;
    /// By serviceId and TSI.
    std::map<std::string, std::map<unsigned int, Channel_t>> m_Channels;
    /// By service key.
    std::map<std::string, Service_t> m_ServiceStates;
    std::set<std::string> m_ParsedKeys;
    uint64_t m_RepeatCount = 0;
    ProgramMap m_Programs;
    DescramblingStatusMap m_Statuses;
    bool m_IsPublished = false;
    bool m_IsCdmStarted = false;
    Qen::CDelegate<void(ProgramMap const&)> m_ProgramMapListeners;
    BmffContainer m_Bmff;
};

} // namespace Vyr
