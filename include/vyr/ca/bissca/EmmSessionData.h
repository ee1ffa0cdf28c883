#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <vector>

namespace Vyr {

class FieldReader;

/// What a receiver finds when it has decrypted its entry of a BissCaEmm.
class VYR_API EmmSessionData {
public:
    struct SessionKeyData_t {
        uint8_t keyType = 0;
        uint8_t parity = 0; ///< 0 even, 1 odd
        ByteSlice key;
    };

    /// Replaces the keys by views of those in `data`. A damaged descriptor is logged and passed over; the result is
    /// false only when the loop as a whole does not fit.
    bool Parse(ByteSlice const& data);

    std::vector<SessionKeyData_t> const& GetSessionKeyData() const { return m_SessionKeys; }

private:
    /// Both start at descriptor_length.
    static void SkipDescriptor(FieldReader& reader);
    void ParseSKDescriptor(ByteSlice const& loop, FieldReader& reader);

    std::vector<SessionKeyData_t> m_SessionKeys;
};

} // namespace Vyr
