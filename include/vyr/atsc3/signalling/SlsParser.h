#pragma once

#include <vyr/foundation/plugin/Base64Crypto.h>
#include <vyr/net/packet/UdpDatagram.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Vyr {

/// Collects the service-layer signalling (SLS) of ROUTE services, and reads their DASH MPD and S-TSID (ATSC A/331).
///
/// Packets are joined in the order of arrival, and must hold plain text. Values are kept as they are written. Needs the
/// plug-in "openssl" for protected services. One thread at a time.
class VYR_API SlsParser {
public:
    /// A service that has collected this much starts afresh.
    static constexpr size_t MAX_SLS_SIZE = 256 * 1024;
    /// Of one AdaptationSet; further ones are ignored.
    static constexpr size_t MAX_REPRESENTATIONS = 64;
    /// Of a ContentProtection element, whose values are copied to every representation and channel that it protects. A
    /// longer one marks them as protected, and is not read.
    static constexpr size_t MAX_PROTECTION_SIZE = 16 * 1024;

    struct Representation_t {
        std::string mediaType; ///< "video", "audio" or empty
        std::string codecs;
    };

    struct ContentProtection_t {
        std::string licenseUrl;
        std::string pssh;        ///< bytes, not text
        bool hasLicense = false; ///< a licence of the type "license-1.0" is offered
    };

    /// The keys are representation ids.
    struct Mpd_t {
        std::string availabilityStartTime; ///< of a dynamic MPD only
        std::string minBufferTime;
        std::map<std::string, bool> isProtected;
        std::map<std::string, Representation_t> representations;
        std::map<std::string, ContentProtection_t> contentProtections;
    };

    /// One LCT channel.
    struct StsidLs_t {
        std::string tsi;
        std::string startTime;
        std::string repId;
        std::string contentType;
    };

    /// One ROUTE session.
    struct StsidRs_t {
        std::string dIpAddr;
        std::string dPort;
        /// By repId.
        std::map<std::string, StsidLs_t> ls;
    };

    SlsParser();

    /// Takes one ALC/LCT packet of transport session 0. True when both documents are whole and have been read, which
    /// every packet but a service's first then brings about anew.
    bool ParseSlsTables(UdpDatagram const& datagram, std::string const& serviceId);
    /// Forgets every service.
    void Clear() { m_Services.clear(); }
    void Forget(std::string const& serviceId) { m_Services.erase(serviceId); }

    /// Both are empty, with a log line, for a service of which no packet has come.
    Mpd_t GetMpd(std::string const& serviceId) const;
    /// Every parse adds its sessions to the list.
    std::vector<StsidRs_t> GetStsidRsVec(std::string const& serviceId) const;

    /// The text between the first two double quotes after the first occurrence of `key`; empty without the key.
    std::string RequestValue(std::string const& text, std::string const& key) const;
    /// The first element named `tag`, from its attributes on, and the position from which to look for the next.
    bool GetSubSet(std::string const& tag, std::string const& text, std::string& subset, size_t& next) const;

private:
    struct SlsTableInfo_t {
        std::string text;
        bool isComplete = false;
        Mpd_t mpd;
        std::vector<StsidRs_t> stsid;
        /// How many of `stsid` come from parses that succeeded; the rest give way to the next parse.
        size_t soundSessionCount = 0;
    };

    bool ReadMpd(std::string_view document, Mpd_t& mpd);
    void ReadAdaptationSet(std::string_view adaptationSet, Mpd_t& mpd);
    void ReadPssh(std::string_view element, ContentProtection_t& protection);

    std::map<std::string, SlsTableInfo_t> m_Services;
    std::unique_ptr<Base64Crypto> m_Base64;
};

} // namespace Vyr
