/*
 * Sorts the ROUTE datagrams of a table of services into signalling and media. SetPidIpMap comes
 * first, because HandleService ignores a datagram whose key is not in the table. LCT session 0
 * then feeds m_SlsParser, whose results fill m_Channels, m_Programs and m_Statuses, and listeners
 * get the program map once PublishIfComplete finds enough of it. Media of the other sessions goes
 * to m_Bmff with the protection data found for its channel, and is dropped while neither its
 * service is parsed nor the map published. GetBmffMetadata shares the signalling path but hands
 * the media bytes to its caller.
 */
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
    // One empty value per map type, living until the program ends, so the returned reference stays
    // good when the key is absent. Unlike operator[], the lookup adds nothing to the map, and
    // calls can be nested: an unknown service gives an empty inner map, which in turn gives an
    // empty channel.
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
    // Service ids that no key of the new table carries. m_Services must still hold the old table
    // during this loop, so it is assigned only further down.
    std::set<std::string> lost;
    for (auto const& [key, serviceId] : m_Services) {
        if (auto const kept = services.find(key); kept != services.end() && kept->second == serviceId)
            continue;
        // Signalling counts per key, so a service that moves has to be heard again at its new key,
        // while its program, channels and statuses stay, being filed under the service id.
        m_ParsedKeys.erase(key);
        if (std::ranges::find(services, serviceId, &Atsc3ServiceTable::value_type::second) != services.end())
            continue; // it moves
        lost.insert(serviceId);
        m_SlsParser.Forget(serviceId);
        m_Channels.erase(serviceId);
        m_Programs.erase(ReadNumber(serviceId));
        m_Statuses.erase(serviceId);
    }
    if (!lost.empty())
        m_Bmff.ResetDescrambleInfo(lost);

    // A key that now names another service must lose its state here too, since try_emplace below
    // leaves an existing entry as it is.
    std::erase_if(m_ServiceStates, [&](auto const& state) {
        auto const kept = services.find(state.first);
        return kept == services.end() || kept->second != state.second.serviceId;
    });
    for (auto const& [key, serviceId] : services)
        m_ServiceStates.try_emplace(key, Service_t{key, serviceId});
    m_Services = services;
    m_RepeatCount = 0;
    m_IsPublished = false;
    // With no services, the count of programs would match at 0 and an empty map would be
    // published. Otherwise publishing may succeed at once: if two services both have programs and
    // one merely moves, two programs still match two services.
    if (!m_Services.empty())
        m_IsPublished = PublishIfComplete();
}

// The pointer leads into m_ServiceStates, so it must not be kept across SetPidIpMap, which may
// erase the entry.
RouteContainer::Service_t* RouteContainer::FindService(std::string const& key)
{
    auto const service = m_ServiceStates.find(key);
    return service != m_ServiceStates.end() ? &service->second : nullptr;
}

void RouteContainer::HandleService(std::string const& key, std::string const& shortServiceName,
                                   UdpDatagram const& datagram, bool isProtected)
{
    if (Service_t* const service = FindService(key))
        HandleService(*service, shortServiceName, datagram, isProtected);
}

void RouteContainer::HandleService(Service_t& service, std::string const& shortServiceName, UdpDatagram const& datagram,
                                   bool isProtected)
{
    auto packet = ReadLctPacket(datagram);
    if (!packet || !packet->isSource)
        return;
    if (packet->tsi == SLS_TSI) {
        ReadSignalling(service, shortServiceName, datagram);
        return;
    }
    // Each service is ready on its own signalling, and all of them once the map is published.
    if (!m_IsPublished && !service.isParsed)
        return;

    // The reference is used at once and not stored, because a later ChannelOf call may clear the
    // list that it points into.
    ChannelState_t& state = ChannelOf(service, packet->tsi);
    Channel_t const& channel = state.channel;
    // Protected media without a licence stops here, before it can start the CDM. The first piece
    // that gets further starts it, whether or not its channel is protected.
    if (channel.isProtected && !channel.protection.hasLicense)
        return;
    if (!std::exchange(m_IsCdmStarted, true))
        m_Bmff.InitializeCdm();
    // Where the piece lies in its object, so that a lost packet costs only the samples it held.
    BmffContainer::MediaPlacement_t const placement{.kind = BmffContainer::MediaPlacement_t::Kind_e::InObject,
                                                    .object = packet->toi,
                                                    .offset = packet->startOffset,
                                                    .objectLength = packet->transferLength};
    m_Bmff.HandleMediaData(service.serviceId, packet->tsi, packet->data, 0, channel.protection.licenseUrl,
                           channel.protection.pssh, isProtected, false, placement, &state.stream);
}

// Keeps what m_Channels says about a session, together with its stream state, so that the nested
// map lookup is needed only for the first packet of each TSI. A TSI that the signalling did not
// name gets an empty channel. When the list is full it is emptied as a whole, which bounds it
// against streams of ever new TSIs at the cost of the stream states.
RouteContainer::ChannelState_t& RouteContainer::ChannelOf(Service_t& service, unsigned int tsi)
{
    auto const found = std::ranges::find(service.channels, tsi, &ChannelState_t::tsi);
    if (found != service.channels.end())
        return *found;
    if (service.channels.size() >= MAX_CHANNELS) // those that matter come again
        service.channels.clear();
    return service.channels.emplace_back(tsi, ValueOrEmpty(ValueOrEmpty(m_Channels, service.serviceId), tsi));
}

void RouteContainer::ReadSignalling(Service_t& service, std::string const& shortServiceName,
                                    UdpDatagram const& datagram)
{
    // A parsed service is read again as long as the map is unpublished, since those repeats are
    // what drives m_RepeatCount up to its limit.
    if ((m_IsPublished && service.isParsed) || !m_SlsParser.ParseSlsTables(datagram, service.serviceId))
        return;
    if (!m_ParsedKeys.insert(service.key).second)
        ++m_RepeatCount;
    service.isParsed = true;
    // CreateProgramMap stands on the left so that it runs even when the map is already published.
    // A service first parsed after that thus still gets its program out, and a false result does
    // not take the publication back.
    m_IsPublished = CreateProgramMap(service.serviceId, shortServiceName) || m_IsPublished;
}

// True only for media that can be used by now. The outputs are set step by step: serviceId if the
// key is known, tsi for any readable source packet, data for media even when the result is false.
// Signalling is consumed here and gives false.
bool RouteContainer::GetBmffMetadata(std::string const& key, UdpDatagram const& datagram, std::string& serviceId,
                                     std::string const& shortServiceName, unsigned int& tsi, ByteSlice& data)
{
    Service_t* const service = FindService(key);
    if (service)
        serviceId = service->serviceId;
    auto packet = ReadLctPacket(datagram);
    if (!packet || !packet->isSource)
        return false;
    tsi = packet->tsi;
    if (tsi != SLS_TSI) {
        data = std::move(packet->data);
        return m_IsPublished || (service && service->isParsed);
    }
    if (service)
        ReadSignalling(*service, shortServiceName, datagram);
    return false;
}

bool RouteContainer::CreateProgramMap(std::string const& serviceId, std::string const& shortServiceName)
{
    SlsParser::Mpd_t const mpd = m_SlsParser.GetMpd(serviceId);
    for (SlsParser::StsidRs_t const& session : m_SlsParser.GetStsidRsVec(serviceId))
        AddSession(serviceId, shortServiceName, session, mpd);
    // The cached channels were looked up before this signalling, so the next packet of each TSI
    // has to fetch its protection data anew from m_Channels.
    for (auto& [key, service] : m_ServiceStates)
        if (service.serviceId == serviceId)
            service.channels.clear(); // they are found again

    return PublishIfComplete();
}

bool RouteContainer::PublishIfComplete()
{
    size_t const serviceCount = m_Services.size();
    // Any one of three conditions is enough: a program for each service, signalling parsed at each
    // key, or enough repeats. The second covers services without a known codec, which make no
    // program. The third covers silent ones: if two of three services are heard, their repeats
    // reach MAX_REPEATS and the map goes out with what there is.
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
        // The channel is recorded whatever its codec, since media is looked up here by TSI; only
        // known codecs become streams of the program.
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
        // try_emplace keeps an existing program, so later sessions, and signalling read again, add
        // channels but leave program and statuses alone. The number must come from ReadNumber, as
        // SetPidIpMap erases by the same number.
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
    // A new listener gets the present programs right away, which may be none or only some of them
    // before publication.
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
