#pragma once

#include <vyr/Export.h>
#include <vyr/ts/section/Section.h>

namespace Vyr {

/// The entitlement control message of BISS-CA (EBU Tech 3292-s1): the session words of one entitlement session,
/// encrypted under its session key. The slices share a private copy of the section's bytes.
class VYR_API BissCaEcm {
public:
    static constexpr uint8_t TABLE_ID = 0x80;

    /// Zeroes the session id and the parity.
    void Init();
    /// False, with a log line, for a damaged section or one that is no ECM with AES-128 in CBC mode.
    bool Parse(Section const& section);

    uint16_t GetEntitlementSessionId() const { return m_EntitlementSessionId; }
    /// Which session key encrypts the words: 0 the even, 1 the odd.
    uint8_t GetSessionKeyParity() const { return m_SessionKeyParity; }
    ByteSlice GetEncSessionWordIv() const { return m_EncSessionWordIv; }
    ByteSlice GetEncSessionWordEven() const { return m_EncSessionWordEven; }
    ByteSlice GetEncSessionWordOdd() const { return m_EncSessionWordOdd; }

private:
    uint16_t m_EntitlementSessionId = 0;
    uint8_t m_SessionKeyParity = 0;
    ByteSlice m_EncSessionWordIv;
    ByteSlice m_EncSessionWordEven;
    ByteSlice m_EncSessionWordOdd;
};

} // namespace Vyr
