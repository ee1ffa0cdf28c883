#pragma once

#include <vyr/Export.h>
#include <vyr/ts/section/Section.h>

#include <vector>

namespace Vyr {

/// The entitlement management message of BISS-CA (EBU Tech 3292-s1): the session keys of one entitlement session,
/// encrypted once for each entitled receiver. A failure to parse is logged.
class VYR_API BissCaEmm {
public:
    static constexpr uint8_t FIRST_TABLE_ID = 0x81;
    static constexpr uint8_t LAST_TABLE_ID = 0x8F;
    static constexpr size_t EKID_SIZE = 8;
    static constexpr size_t SESSION_DATA_SIZE = 256;

    struct EncryptedSession_t {
        ByteSlice ekid; ///< entitlement key id: how the SHA-256 of the receiver's public key begins
        ByteSlice data; ///< EmmSessionData, encrypted with that key

        bool operator==(EncryptedSession_t const&) const = default;
    };

    void Clear();
    /// Adds the sessions of a whole table to those held, in a buffer of its own. They may straddle its sections.
    bool Parse(std::vector<Section> const& sections);
    /// Checks one section and reads its header. `data` becomes a copy of what follows that, if anything does.
    bool ParseHead(Section const& section, ByteSlice& data);
    /// Adds the whole sessions that lie in `data`, as views of it. Always true.
    bool ParseData(ByteSlice const& data);

    uint16_t GetEntitlementSessionId() const { return m_EntitlementSessionId; }
    std::vector<EncryptedSession_t> const& GetEncryptedSessions() const { return m_EncryptedSessions; }

private:
    uint16_t m_EntitlementSessionId = 0;
    std::vector<EncryptedSession_t> m_EncryptedSessions;
    bool m_HasExtensions = false;
};

} // namespace Vyr
