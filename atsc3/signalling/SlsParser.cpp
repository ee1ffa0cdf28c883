#include <vyr/atsc3/signalling/SlsParser.h>

#include "atsc3/signalling/LctPacket.h"
#include "atsc3/signalling/SignallingText.h"

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

constexpr size_t NOT_FOUND = std::string_view::npos;
constexpr size_t MIN_LCT_HEADER_SIZE = 16;
constexpr std::string_view DRM_SCHEME = "urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed";
constexpr std::string_view DRM_NAME = "Widevine";

/// Walks the elements of one name. Each is given from its attributes on, up to its end tag or the next of its kind.
class Elements {
public:
    Elements(std::string_view tag, std::string_view text)
        : m_Text(text), m_Open("<" + std::string(tag)), m_Close("</" + std::string(tag) + ">")
    {}

    std::optional<std::string_view> Next()
    {
        size_t const open = FindText(m_Text, m_Open, m_Position);
        if (open == NOT_FOUND)
            return std::nullopt;
        size_t const start = open + m_Open.size();
        if (m_NextClose < start)
            m_NextClose = FindText(m_Text, m_Close, start);

        if (m_NextClose != NOT_FOUND) {
            size_t const end = m_NextClose + m_Close.size();
            m_Position = std::min(end, FindText(m_Text.substr(0, end), m_Open, start));
        } else if (size_t const selfClose = FindText(m_Text, "/>", start); selfClose != NOT_FOUND) {
            m_Position = selfClose + 2;
        } else {
            Qen::MyPrintf("%s()%d: The subset (%s) cannot be parsed out successfully.", "GetSubSet", __LINE__,
                          m_Open.c_str() + 1);
            m_Unended = m_Text.substr(start);
            return std::nullopt;
        }
        return m_Text.substr(start, m_Position - start);
    }

    size_t GetPosition() const { return m_Position; }
    /// The rest of the text, once Next has met an element without an end.
    std::optional<std::string_view> GetUnended() const { return m_Unended; }

private:
    std::string_view m_Text;
    std::string m_Open;
    std::string m_Close;
    size_t m_Position = 0;
    size_t m_NextClose = 0;
    std::optional<std::string_view> m_Unended;
};

/// The first document with that root that has both its ends, or nothing. A carousel is joined anywhere, so the text may
/// begin with the tail of one.
std::string_view FindWholeDocument(std::string_view text, std::string const& root)
{
    std::string const open = "<" + root;
    std::string const close = "/" + root + ">";
    size_t const end = FindText(text, close, FindText(text, open));
    if (end == NOT_FOUND)
        return {};
    text = text.substr(0, end + close.size());
    return text.substr(text.rfind(open));
}

void ReplaceIfGiven(std::string_view& value, std::string_view element, std::string_view key)
{
    if (std::string_view const given = FindQuotedValue(element, key); !given.empty())
        value = given;
}

std::string GetMediaType(std::string_view mimeType, std::string_view contentType)
{
    for (char const* const type : {"video", "audio"})
        if (ContainsText(mimeType, type) || ContainsText(contentType, type))
            return type;
    return {};
}

/// Returns the ids of the representations. Attributes are inherited from the set, and from one to the next.
std::vector<std::string> ReadRepresentations(std::string_view adaptationSet, SlsParser::Mpd_t& mpd)
{
    std::string_view contentType = FindQuotedValue(adaptationSet, "contentType=");
    std::string_view mimeType = FindQuotedValue(adaptationSet, "mimeType=");
    std::string_view codecs = FindQuotedValue(adaptationSet, "codecs=");

    std::vector<std::string> ids;
    for (Elements elements("Representation", adaptationSet); auto const element = elements.Next();) {
        ReplaceIfGiven(contentType, *element, "contentType=");
        ReplaceIfGiven(mimeType, *element, "mimeType=");
        ReplaceIfGiven(codecs, *element, "codecs=");
        ids.emplace_back(FindQuotedValue(*element, "id="));
        mpd.representations.try_emplace(ids.back(), GetMediaType(mimeType, contentType), std::string(codecs));
        if (ids.size() == SlsParser::MAX_REPRESENTATIONS)
            break;
    }
    return ids;
}

void ReadLicenseUrl(std::string_view contentProtection, SlsParser::ContentProtection_t& protection)
{
    for (Elements elements("dashif:Laurl", contentProtection); auto element = elements.Next();) {
        std::string_view const type = FindQuotedValue(*element, "licenseType=");
        if (type == "groupLicense-1.0")
            protection.hasLicense = false;
        if (type != "license-1.0")
            continue;

        protection.hasLicense = true;
        element->remove_prefix(static_cast<size_t>(type.data() - element->data()));
        size_t const tagEnd = element->find('>');
        size_t const urlEnd = element->find('<');
        if (urlEnd != NOT_FOUND && tagEnd < urlEnd)
            protection.licenseUrl = element->substr(tagEnd + 1, urlEnd - tagEnd - 1);
        else
            Qen::MyPrintf("fail to extract license");
        return;
    }
}

bool ReadChannels(std::string_view rs, SlsParser::StsidRs_t& session)
{
    for (Elements channels("LS", rs); auto const ls = channels.Next();) {
        if (auto const flow = Elements("SrcFlow", *ls).Next()) {
            SlsParser::StsidLs_t channel;
            channel.tsi = FindQuotedValue(*ls, "tsi=");
            channel.startTime = FindQuotedValue(*ls, "startTime=");
            channel.repId = FindQuotedValue(*flow, "repId=");
            channel.contentType = FindQuotedValue(*flow, "contentType=");
            session.ls.try_emplace(channel.repId, channel);
        } else if (!ContainsText(*ls, "/RepairFlow>")) {
            Qen::MyPrintf("Cannot successfully extract SrcFlow block out.");
            return false;
        }
    }
    return true;
}

// A/331, 7.1.4
bool ReadStsid(std::string_view document, std::vector<SlsParser::StsidRs_t>& sessions)
{
    auto const root = Elements("S-TSID", document).Next();
    if (!root) {
        Qen::MyPrintf("Cannot successfully extract S-TSID block out.");
        return false;
    }
    for (Elements elements("RS", *root); auto const rs = elements.Next();) {
        SlsParser::StsidRs_t session;
        session.dIpAddr = FindQuotedValue(*rs, "dIpAddr=");
        session.dPort = FindQuotedValue(*rs, "dPort=");
        if (!ReadChannels(*rs, session))
            return false;
        sessions.push_back(std::move(session));
    }
    return true;
}

} // namespace

SlsParser::SlsParser() : m_Base64(CreatePluginProduct<Base64Crypto>("openssl")) {}

bool SlsParser::ParseSlsTables(UdpDatagram const& datagram, std::string const& serviceId)
{
    auto const packet = ReadLctPacket(datagram);
    if (!packet || packet->isCompressed || datagram.GetPayloadSize() < MIN_LCT_HEADER_SIZE)
        return false;

    auto const [position, isFirst] = m_Services.try_emplace(serviceId);
    SlsTableInfo_t& sls = position->second;
    if (sls.text.size() + packet->data.size() > MAX_SLS_SIZE)
        sls = {};
    sls.text += AsText(packet->data);
    if (isFirst)
        return false;

    std::string_view const mpd = FindWholeDocument(sls.text, "MPD");
    std::string_view const stsid = FindWholeDocument(sls.text, "S-TSID");
    sls.isComplete = !mpd.empty() && !stsid.empty();
    if (!sls.isComplete || !ReadMpd(mpd, sls.mpd))
        return false;

    sls.stsid.resize(sls.soundSessionCount);
    if (!ReadStsid(stsid, sls.stsid))
        return false;
    sls.soundSessionCount = sls.stsid.size();
    return true;
}

// ISO/IEC 23009-1, 5.3
bool SlsParser::ReadMpd(std::string_view document, Mpd_t& mpd)
{
    auto const root = Elements("MPD", document).Next();
    if (!root) {
        Qen::MyPrintf("Cannot successfully extract MPD block out.");
        return false;
    }
    if (FindQuotedValue(*root, "type=") == "dynamic")
        mpd.availabilityStartTime = FindQuotedValue(*root, "availabilityStartTime=");
    mpd.minBufferTime = FindQuotedValue(*root, "minBufferTime=");

    for (Elements periods("Period", *root); auto const period = periods.Next();)
        for (Elements sets("AdaptationSet", *period); auto const set = sets.Next();)
            ReadAdaptationSet(*set, mpd);

    if (mpd.representations.empty())
        Qen::MyPrintf("Cannot get representation info.");
    return !mpd.representations.empty();
}

void SlsParser::ReadAdaptationSet(std::string_view adaptationSet, Mpd_t& mpd)
{
    std::vector<std::string> const ids = ReadRepresentations(adaptationSet, mpd);
    if (ids.empty())
        return;

    std::optional<ContentProtection_t> protection;
    for (Elements elements("ContentProtection", adaptationSet); auto const element = elements.Next();) {
        if (FindQuotedValue(*element, "schemeIdUri=") != DRM_SCHEME && FindQuotedValue(*element, "value=") != DRM_NAME)
            continue;
        if (!protection)
            protection = mpd.contentProtections[ids.back()];
        if (element->size() > MAX_PROTECTION_SIZE)
            continue;
        ReadPssh(*element, *protection);
        ReadLicenseUrl(*element, *protection);
    }

    for (std::string const& id : ids) {
        mpd.isProtected[id] |= protection.has_value();
        if (protection)
            mpd.contentProtections[id] = *protection;
    }
}

void SlsParser::ReadPssh(std::string_view element, ContentProtection_t& protection)
{
    auto text = Elements("cenc:pssh", element).Next();
    if (!text)
        return;
    size_t const tagEnd = text->find('>');
    if (tagEnd == NOT_FOUND) {
        Qen::MyPrintf("fail to extract pssh");
        return;
    }
    text->remove_prefix(tagEnd + 1);

    ByteSlice decoded;
    if (m_Base64 && m_Base64->Decode(ByteSlice::CopyOf(AsBytes(text->substr(0, text->find('<')))), decoded, true))
        protection.pssh = AsText(decoded);
    else
        Qen::MyPrintf("mpdPssh fail to decode base64.");
}

SlsParser::Mpd_t SlsParser::GetMpd(std::string const& serviceId) const
{
    if (auto const service = m_Services.find(serviceId); service != m_Services.end())
        return service->second.mpd;
    Qen::MyPrintf("%s()%d: Could not find the matched MPD.", __func__, __LINE__);
    return {};
}

std::vector<SlsParser::StsidRs_t> SlsParser::GetStsidRsVec(std::string const& serviceId) const
{
    if (auto const service = m_Services.find(serviceId); service != m_Services.end())
        return service->second.stsid;
    Qen::MyPrintf("%s()%d: Could not find the matched S-TSID.", __func__, __LINE__);
    return {};
}

std::string SlsParser::RequestValue(std::string const& text, std::string const& key) const
{
    return std::string(FindQuotedValue(text, key));
}

bool SlsParser::GetSubSet(std::string const& tag, std::string const& text, std::string& subset, size_t& next) const
{
    if (tag.empty())
        return false;
    Elements elements(tag, text);
    if (auto const element = elements.Next()) {
        subset = *element;
        next = elements.GetPosition();
        return true;
    }
    if (auto const rest = elements.GetUnended())
        subset = *rest;
    return false;
}

} // namespace Vyr
