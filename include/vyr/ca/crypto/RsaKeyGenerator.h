#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <string>

namespace Vyr {

/// Derives RSA key pairs from seeds, a product of the plug-in "dopenssl". One thread at a time.
class VYR_API RsaKeyGenerator {
public:
    struct RsaKeyPair_t {
        ByteSlice privateKey; ///< PKCS #8 in PEM
        ByteSlice publicKey;  ///< as RsaCrypto::GetPublicKey gives it

        bool operator==(RsaKeyPair_t const&) const = default;
    };

    virtual ~RsaKeyGenerator() = default;

    /// A multiple of 512 from 1024 to 8192; with any other size Generate fails. It is 2048 at first.
    virtual bool SetKeySize(uint32_t bits) = 0;
    /// A seed gives the same pair for ever and on every machine, so it is as secret as the private key and must be as
    /// hard to guess. Takes some tenths of a second.
    virtual bool Generate(std::string const& seed, RsaKeyPair_t& pair) = 0;
};

} // namespace Vyr
