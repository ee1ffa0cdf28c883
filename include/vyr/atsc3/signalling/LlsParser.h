#pragma once

#include <vyr/atsc3/signalling/TextCompressor.h>
#include <vyr/foundation/log/LogLimiter.h>
#include <vyr/net/packet/UdpDatagram.h>

#include <map>
#include <memory>
#include <string>

namespace Vyr {

/// The services of one delivery protocol: from the service key, "address:port" of the signalling, to the serviceId.
using Atsc3ServiceTable = std::map<std::string, std::string>;

/// Reads ATSC A/331 low-level signalling, and keeps the latest service list table (SLT) of each group.
///
/// Needs the plug-in "zlib". The signature of a signed multi-table is not verified. One thread at a time.
class VYR_API LlsParser {
public:
    /// The services kept of one list: far more than a broadcaster has, and with every group that can be, far less
    /// memory than the lists of hostile datagrams could fill.
    static constexpr size_t MAX_SERVICES = 256;
    /// The services kept of all groups together. A list that would take them beyond this is not kept, with a line.
    static constexpr size_t MAX_TOTAL_SERVICES = 1024;

    /// The attributes of one service as they are written; empty where absent.
    struct SltInfo_t {
        std::string serviceId;
        std::string sltSvcSeqNum;
        std::string serviceCategory;
        std::string globalServiceID;
        std::string majorChannelNo;
        std::string minorChannelNo;
        std::string shortServiceName;
        std::string isProtected; ///< the attribute "protected"
        std::string slsProtocol;
        std::string slsDestinationIpAddress;
        std::string slsDestinationUdpPort;
        std::string slsSourceIpAddress;
    };

    struct Slt_t {
        std::string bsid;
        /// By service key.
        std::map<std::string, SltInfo_t> services;
    };

    /// By LLS_group_id.
    using SltMaps = std::map<unsigned char, Slt_t>;

    LlsParser();

    /// Tables other than the SLT are ignored. Each group's SLT is kept by its LLS_group_id until the group sends
    /// another version; a table whose version the group has sent already is not read again, and costs no more than its
    /// header. Every group is kept whatever `expectedGroupCount` says: several broadcasters may share a channel, and a
    /// port need not know how many.
    void ParseLlsTables(UdpDatagram const& datagram, size_t expectedGroupCount);
    /// The same for the first `length` bytes of a compressed SLT.
    void HandleSlt(ByteSlice const& compressed, size_t length, unsigned char group, size_t expectedGroupCount);

    /// The text between the first two double quotes after the first occurrence of `key`; empty without the key.
    std::string GetValue(std::string const& text, std::string const& key) const;
    /// LLS_table_version; 0 for a datagram that ends before it.
    uint8_t GetTableVersion(UdpDatagram const& datagram) const;

    SltMaps const& GetSltMaps() const { return m_Groups; }
    /// How often a group's SLT has been stored.
    uint64_t GetChangeCount() const { return m_ChangeCount; }
    void CleanSltMaps()
    {
        m_Groups.clear();
        m_Versions.clear();
        m_Refused.clear();
        m_ServiceCount = 0;
    }

private:
    void ParseSignedMultiTable(ByteSlice const& table, unsigned char group, size_t expectedGroupCount);
    /// False when there is no room for it.
    bool Store(Slt_t slt, unsigned char group);

    std::unique_ptr<TextCompressor> m_Compressor;
    SltMaps m_Groups;
    /// By LLS_group_id and LLS_table_id: the LLS_table_version that was read.
    std::map<std::pair<unsigned char, unsigned char>, unsigned char> m_Versions;
    /// The same for tables that were read but not kept, for want of room, until a kept list changes.
    std::map<std::pair<unsigned char, unsigned char>, unsigned char> m_Refused;
    size_t m_ServiceCount = 0;
    uint64_t m_ChangeCount = 0;
    /// A table of the datagram that is being read was not kept.
    bool m_IsRefused = false;

    LogLimiter m_DecompressionLog;
    LogLimiter m_NoBsidLog;
    LogLimiter m_UnendedServiceLog;
    LogLimiter m_MultiTableLog;
    LogLimiter m_NestedTableLog;
    LogLimiter m_FullLog;
};

} // namespace Vyr
