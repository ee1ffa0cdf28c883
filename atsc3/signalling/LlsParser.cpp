/*
 * Reads ATSC 3.0 low-level signalling datagrams and keeps one service list per group in m_Groups.
 * ParseLlsTables drops tables whose version it has dealt with, then passes a service list straight
 * to HandleSlt, or a signed multi-table to ParseSignedMultiTable, which calls HandleSlt for each
 * list inside. HandleSlt decompresses and scans the text, and Store replaces the group's list if
 * the total stays within its limit. Store reports back through m_ChangeCount and HandleSlt through
 * m_IsRefused, from which ParseLlsTables decides which version to remember.
 */
#include <vyr/atsc3/signalling/LlsParser.h>

#include "atsc3/signalling/SignallingText.h"

#include <qen/Log.h>
#include <vyr/foundation/bits/FieldReader.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

constexpr size_t LLS_HEADER_SIZE = 4;
constexpr uint8_t TABLE_ID_SLT = 0x01;
constexpr uint8_t TABLE_ID_SIGNED_MULTI_TABLE = 0xFE;
constexpr size_t NOT_FOUND = std::string_view::npos;

using SltInfo_t = LlsParser::SltInfo_t;

// Pairs each attribute name with the member that receives its text, so reading a further attribute
// takes one more line here.
constexpr std::pair<std::string_view, std::string SltInfo_t::*> SERVICE_ATTRIBUTES[] = {
    {"serviceId", &SltInfo_t::serviceId},
    {"sltSvcSeqNum", &SltInfo_t::sltSvcSeqNum},
    {"serviceCategory", &SltInfo_t::serviceCategory},
    {"globalServiceID", &SltInfo_t::globalServiceID},
    {"majorChannelNo", &SltInfo_t::majorChannelNo},
    {"minorChannelNo", &SltInfo_t::minorChannelNo},
    {"shortServiceName", &SltInfo_t::shortServiceName},
    {"protected", &SltInfo_t::isProtected},
    {"slsProtocol", &SltInfo_t::slsProtocol},
    {"slsDestinationIpAddress", &SltInfo_t::slsDestinationIpAddress},
    {"slsDestinationUdpPort", &SltInfo_t::slsDestinationUdpPort},
    {"slsSourceIpAddress", &SltInfo_t::slsSourceIpAddress},
};

/// Where the Service element that begins the text ends: at its own "/>", or else at its end tag.
size_t FindServiceEnd(std::string_view text)
{
    // A '>' within quotes belongs to a value and does not end the tag. In <Service a="x>y"/> the
    // '>' at index 13 is passed over and the one at 17, with '/' before it, is returned.
    bool isQuoted = false;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"')
            isQuoted = !isQuoted;
        else if (text[i] == '>' && !isQuoted)
            return text[i - 1] == '/' ? i : FindText(text, "/Service>", i);
    }
    return NOT_FOUND;
}

std::map<std::string, SltInfo_t> ReadServices(std::string_view text, LogLimiter& unendedServiceLog)
{
    std::map<std::string, SltInfo_t> services;
    // The search starts over on the shortened text in each round. Services sharing a key count
    // once towards MAX_SERVICES, as the count is taken from the map.
    for (size_t start;
         services.size() < LlsParser::MAX_SERVICES && (start = FindText(text, "<Service")) != NOT_FOUND;) {
        text.remove_prefix(start);
        size_t const end = FindServiceEnd(text);
        if (end == NOT_FOUND) {
            unendedServiceLog.Print("%s()%d: Cannot successfully extract service block out.", "HandleSlt", __LINE__);
            // Without an end there is no telling where the next service begins, so the scan stops;
            // the services read before it are still returned.
            break;
        }
        SltInfo_t service;
        // The search is confined to this element, or an attribute it lacks would be taken from the
        // next service. Elements nested inside it are searched as well.
        for (auto const& [name, field] : SERVICE_ATTRIBUTES)
            service.*field = FindQuotedValue(text.substr(0, end), name);
        // Of two services with the same destination address and port, the first is kept.
        services.try_emplace(MakeServiceKey(service.slsDestinationIpAddress, service.slsDestinationUdpPort), service);
        text.remove_prefix(end);
    }
    return services;
}

} // namespace

LlsParser::LlsParser() : m_Compressor(CreatePluginProduct<TextCompressor>("zlib")) {}

// A/331, 6.2
void LlsParser::ParseLlsTables(UdpDatagram const& datagram, size_t expectedGroupCount)
{
    ByteSlice const payload = datagram.GetPayload();
    if (payload.size() < LLS_HEADER_SIZE)
        return;
    uint8_t const tableId = payload[0];
    uint8_t const group = payload[1];
    uint8_t const version = payload[3];
    ByteSlice const table = payload.Sub(LLS_HEADER_SIZE);
    if (tableId != TABLE_ID_SLT && tableId != TABLE_ID_SIGNED_MULTI_TABLE)
        return;
    // A/331 gives a table another version whenever it changes.
    auto const isRead = [&](auto const& versions) {
        auto const read = versions.find({group, tableId});
        return read != versions.end() && read->second == version;
    };
    // A version counts as read only while the group has a stored list. A refused one is skipped as
    // well, so that a list there is no room for is not decompressed again at every repeat.
    if ((isRead(m_Versions) && m_Groups.contains(group)) || isRead(m_Refused))
        return;

    uint64_t const changeCount = m_ChangeCount;
    m_IsRefused = false;
    if (tableId == TABLE_ID_SLT)
        HandleSlt(table, table.size(), group, expectedGroupCount);
    else
        ParseSignedMultiTable(table, group, expectedGroupCount);
    // A changed count means that a list was stored, by whichever path. A table that was neither
    // stored nor refused, such as one that failed to decompress, leaves no version behind, so its
    // next repeat is tried again.
    if (m_ChangeCount != changeCount) {
        m_Versions[{group, tableId}] = version;
        m_Refused.clear(); // there may be room now
    } else if (m_IsRefused) {
        m_Refused[{group, tableId}] = version;
    }
}

// A/331, 6.7
void LlsParser::ParseSignedMultiTable(ByteSlice const& table, unsigned char group, size_t expectedGroupCount)
{
    FieldReader reader(table);
    // Each entry has a table id, a version, a 16-bit length and then its body. In a first entry of
    // length 10 the body starts at byte 5, after the count and four bytes of entry header, and the
    // next entry at byte 15.
    for (unsigned count = reader.U8(); count > 0; --count) {
        uint8_t const tableId = reader.U8();
        reader.Skip(8); // LLS_payload_version
        size_t const length = reader.U16();
        size_t const start = reader.BytePosition();
        // Skipping the body before the check shows a length that runs past the table while nothing
        // has been cut out with Sub yet.
        reader.SkipBytes(length);
        if (!reader.Ok())
            break;
        if (tableId == TABLE_ID_SLT)
            HandleSlt(table.Sub(start, length), length, group, expectedGroupCount);
        else if (tableId == TABLE_ID_SIGNED_MULTI_TABLE)
            m_NestedTableLog.Print("%s()%d: Signed Multi-Table should not exist here.", "ParseLlsTables", __LINE__);
    }
    reader.SkipBytes(reader.U16()); // signature
    if (!reader.Ok())
        m_MultiTableLog.Print("%s()%d: Error in Signed Multi-Table, fail to parsed out.", "ParseLlsTables", __LINE__);
}

void LlsParser::HandleSlt(ByteSlice const& compressed, size_t length, unsigned char group, size_t)
{
    std::string text;
    // The compressor comes from a plugin factory and may be missing, in which case no list can be
    // read.
    if (!m_Compressor || !m_Compressor->Decompress(compressed, text, length)) {
        m_DecompressionLog.Print("%s()%d: Failed to parsed SLT Table.", __func__, __LINE__);
        return;
    }
    if (!ContainsText(text, "bsid")) {
        m_NoBsidLog.Print("%s()%d: Failed to parse SLT out.", __func__, __LINE__);
        return;
    }
    // A text without services is neither stored nor refused, so the group keeps its former list.
    // Store is called before the old flag is looked at, so each list of a multi-table gets its try
    // and an earlier refusal is not lost.
    if (Slt_t slt{GetValue(text, "bsid"), ReadServices(text, m_UnendedServiceLog)}; !slt.services.empty())
        m_IsRefused = !Store(std::move(slt), group) || m_IsRefused;
}

bool LlsParser::Store(Slt_t slt, unsigned char group)
{
    auto const stored = m_Groups.find(group);
    // The group's present list is about to be replaced, so it does not count against the limit.
    // With 10 services in all, 4 of them in this group, a new list of 6 is checked as 6 + 6 = 12.
    // On refusal the old list and m_ServiceCount stay as they were.
    size_t const count = m_ServiceCount - (stored != m_Groups.end() ? stored->second.services.size() : 0);
    if (count + slt.services.size() > MAX_TOTAL_SERVICES) {
        m_FullLog.Print(
            "%s()%d: The service lists of all groups hold %zu services; group %u's list of %zu is not kept.",
            "HandleSlt", __LINE__, count, static_cast<unsigned>(group), slt.services.size());
        return false;
    }
    // m_ServiceCount must equal the sum of the list sizes in m_Groups, so both change together,
    // after the check.
    m_ServiceCount = count + slt.services.size();
    m_Groups.insert_or_assign(group, std::move(slt));
    ++m_ChangeCount;
    return true;
}

std::string LlsParser::GetValue(std::string const& text, std::string const& key) const
{
    return std::string(FindQuotedValue(text, key));
}

// Gives 0 for a datagram shorter than the header, which a caller cannot tell from a real version
// 0.
uint8_t LlsParser::GetTableVersion(UdpDatagram const& datagram) const
{
    ByteSlice const payload = datagram.GetPayload();
    return payload.size() >= LLS_HEADER_SIZE ? payload[3] : 0;
}

} // namespace Vyr
