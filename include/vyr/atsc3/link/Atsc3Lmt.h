#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <string>
#include <vector>

namespace Vyr {

/// A read-only view of an ATSC A/330 link mapping table: which physical layer pipe carries which IP flows.
class VYR_API Atsc3Lmt {
public:
    struct IpMulticastInfo_t {
        std::string dstAddress;
        uint16_t dstPort = 0;

        bool operator==(IpMulticastInfo_t const&) const = default;
    };

    struct PlpInfo_t {
        uint8_t plpId = 0;
        std::vector<IpMulticastInfo_t> multicasts;

        bool operator==(PlpInfo_t const&) const = default;
    };

    explicit Atsc3Lmt(ByteSlice const& data) : m_Data(data) {}

    /// In table order. A table that is cut short gives the entries that are whole.
    std::vector<PlpInfo_t> GetPlpInfo() const;

private:
    ByteSlice m_Data;
};

} // namespace Vyr
