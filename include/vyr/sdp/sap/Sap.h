#pragma once

#include <qen/Address.h>
#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Vyr {

/// A view of one Session Announcement Protocol packet (RFC 2974). Copies share the bytes.
class VYR_API Sap {
public:
    struct Config_t {
        /// Reads as 0.0.0.0 where the packet has an IPv6 source.
        Qen::CIpAddress originatingSource;
        uint16_t messageIdHash = 0;
        std::string description;

        bool operator==(Config_t const&) const = default;
    };

    explicit Sap(ByteSlice data) : m_Data(std::move(data)) {}

    ByteSlice GetData() const { return m_Data; }
    unsigned char* GetSapPacketPointer() const { return m_Data.data(); }

    /// Reads every kind of packet alike, deletions included, and takes the payload to be SDP. The empty record for one
    /// that is too short for its header, a payload type and a zero byte; no description where it is encrypted or
    /// compressed.
    Config_t GetConfig() const;
    /// The packet withdraws a session; its text is then usually just that session's origin line.
    bool IsDeletion() const;

    /// Builds an announcement in a new buffer; other views keep the old bytes.
    void Configure(Config_t const& config);
    /// Writes an announcement's flags, authentication length and payload type into the viewed bytes, if they fit.
    void SetDefaults();

private:
    ByteSlice m_Data;
};

} // namespace Vyr
