#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// SHA-256 (FIPS 180-4), a product of the plug-in "openssl". One thread at a time.
class VYR_API ShaCrypto {
public:
    virtual ~ShaCrypto() = default;

    /// Puts the 32 bytes of the digest into a new buffer.
    virtual bool Sha256(ByteSlice const& data, ByteSlice& digest) = 0;
};

} // namespace Vyr
