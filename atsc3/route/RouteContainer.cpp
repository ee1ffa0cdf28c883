#include <vyr/atsc3/route/RouteContainer.h>

#include "atsc3/signalling/LctPacket.h"
#include "atsc3/signalling/SignallingText.h"

namespace Vyr {
namespace {

constexpr uint32_t SLS_TSI = 0;

/// The value under a key, or an empty one.
template <typename Map>
typename Map::mapped_type const& ValueOrEmpty(Map const& map, typename Map::key_type const& key)
{
    static typename Map::mapped_type const EMPTY{};
    auto const entry = map.find(key);
    return entry != map.end() ? entry->second : EMPTY;
}

} // namespace

/// A change touches only the services that it removes, adds or alters: the others keep their programs and media.
void RouteContainer::SetPidIpMap(Atsc3ServiceTable const& services)
{
    if (services == m_Services)
        return;
    bool hasLostServices = false;
    for (auto const& [key, serviceId] : m_Services) {
        if (auto const kept = services.find(key); kept != services.end() && kept->second == serviceId)
            continue;
        hasLostServices = true;
        m_ParsedKeys.erase(key);
        if (std::ranges::find(services, serviceId, &Atsc3ServiceTable::value_type::second) != services.end())
            continue; // it moves
        m_SlsParser.Forget(serviceId);
        m_Channels.erase(serviceId);
        m_Programs.erase(ReadNumber(serviceId));
        m_Statuses.erase(serviceId);
    }
    if (hasLostServices)
        m_Bmff.ResetDescrambleInfo();

    m_Services = services;
    m_RepeatCount = 0;
    m_IsPublished = false;
    if (!m_Services.empty())
        m_IsPublished = PublishIfComplete();
}

void RouteContainer::HandleService(std::string const& key, std::string const& shortServiceName,
                                   UdpDatagram const& datagram, bool isProtected)
{
    std::string serviceId;
    unsigned int tsi = 0;
    ByteSlice data;
    if (!GetBmffMetadata(key, datagram, serviceId, shortServiceName, tsi, data))
        return;

    Channel_t const& channel = ValueOrEmpty(ValueOrEmpty(m_Channels, serviceId), tsi);
    if (channel.isProtected && !channel.protection.hasLicense)
        return;
    if (!std::exchange(m_IsCdmStarted, true))
        m_Bmff.InitializeCdm();
    // Where the piece lies in its object, so that a lost packet costs only the samples it held.
    auto const packet = ReadLctPacket(datagram);
    BmffContainer::MediaPlacement_t const placement{.kind = BmffContainer::MediaPlacement_t::Kind_e::InObject,
                                                    .object = packet->toi,
                                                    .offset = packet->startOffset};
    m_Bmff.HandleMediaData(serviceId, tsi, data, 0, channel.protection.licenseUrl, channel.protection.pssh, isProtected,
                           false, placement);
}

bool RouteContainer::GetBmffMetadata(std::string const& key, UdpDatagram const& datagram, std::string& serviceId,
                                     std::string const& shortServiceName, unsigned int& tsi, ByteSlice& data)
{
    if (auto const service = m_Services.find(key); service != m_Services.end())
        serviceId = service->second;
    auto packet = ReadLctPacket(datagram);
    if (!packet || !packet->isSource)
        return false;
    tsi = packet->tsi;
    // Each service is ready on its own signalling, and all of them once the map is published.
    bool const isParsed = m_ParsedKeys.contains(key);
    if (tsi != SLS_TSI) {
        data = std::move(packet->data);
        return m_IsPublished || isParsed;
    }

    if ((!m_IsPublished || !isParsed) && m_SlsParser.ParseSlsTables(datagram, serviceId)) {
        if (!m_ParsedKeys.insert(key).second)
            ++m_RepeatCount;
        m_IsPublished = CreateProgramMap(serviceId, shortServiceName) || m_IsPublished;
    }
    return false;
}

bool RouteContainer::CreateProgramMap(std::string const& serviceId, std::string const& shortServiceName)
{
    SlsParser::Mpd_t const mpd = m_SlsParser.GetMpd(serviceId);
    for (SlsParser::StsidRs_t const& session : m_SlsParser.GetStsidRsVec(serviceId))
        AddSession(serviceId, shortServiceName, session, mpd);

    return PublishIfComplete();
}

bool RouteContainer::PublishIfComplete()
{
    size_t const serviceCount = m_Services.size();
    if (m_Programs.size() != serviceCount && m_ParsedKeys.size() != serviceCount && m_RepeatCount < MAX_REPEATS)
        return false;
    m_Bmff.InitServiceDescramblingStatusMap(m_Statuses);
    m_ProgramMapListeners(m_Programs);
    return true;
}

/// The first session with a known codec makes the service's program.
void RouteContainer::AddSession(std::string const& serviceId, std::string const& shortServiceName,
                                SlsParser::StsidRs_t const& session, SlsParser::Mpd_t const& mpd)
{
    Program program{
        .m_ProgramNumber = ReadNumber(serviceId), .m_PmtReceived = PROGRAM_SOURCE, .m_ServiceName = shortServiceName};
    DescramblingStatusMap::mapped_type statuses;

    for (auto const& [repId, ls] : session.ls) {
        unsigned int const tsi = ReadNumber(ls.tsi);
        Channel_t& channel = m_Channels[serviceId][tsi];
        if (auto const protection = mpd.contentProtections.find(repId); protection != mpd.contentProtections.end())
            channel.protection = protection->second;
        if (auto const isProtected = mpd.isProtected.find(repId); isProtected != mpd.isProtected.end())
            channel.isProtected = isProtected->second;

        Program::StreamType_e const type = TranslateCodec(ValueOrEmpty(mpd.representations, repId).codecs);
        if (type != Program::StreamType_e::Unknown) {
            program.m_Streams.push_back({tsi, type});
            statuses.try_emplace(tsi);
        }
    }

    if (!program.m_Streams.empty()) {
        m_Programs.try_emplace(program.m_ProgramNumber, program);
        m_Statuses.try_emplace(serviceId, statuses);
    }
}

Program::StreamType_e RouteContainer::TranslateCodec(std::string const& codecs)
{
    return FindStreamType(codecs);
}

void RouteContainer::SubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    m_ProgramMapListeners.Subscribe(listener);
    listener(m_Programs);
}

void RouteContainer::UnsubscribeProgramMap(MediaContainer::ProgramMapListener const& listener)
{
    m_ProgramMapListeners.Unsubscribe(listener);
}

void RouteContainer::SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Bmff.SubscribeServiceDescramblingStatus(listener);
}

void RouteContainer::UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_Bmff.UnsubscribeServiceDescramblingStatus(listener);
}

void RouteContainer::SetCertAccessInfo(std::string const& serverUrl, std::string const& user,
                                       std::string const& password)
{
    m_Bmff.SetCertAccessInfo(serverUrl, user, password);
}

} // namespace Vyr
