#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

#include <string>
#include <vector>

namespace Vyr {

/// RSA decryption (RFC 8017), a product of the plug-in "openssl". One thread at a time.
class VYR_API RsaCrypto {
public:
    enum class Padding_e : uint32_t { Oaep = 0 };
    enum class Digest_e : uint32_t { Sha256 = 1 };
    enum class Purpose_e : uint32_t { Decrypt = 1, ExportPublicKey = 2 };
    enum class Parameter_e : uint32_t { Padding, OaepDigest, Mgf1Digest };

    struct RsaConfig_t {
        Padding_e padding = Padding_e::Oaep;
        Digest_e digest = Digest_e::Sha256;
        Purpose_e purpose = Purpose_e::Decrypt;
        ByteSlice key;     ///< a private key without a passphrase: PEM or DER, PKCS #1 or PKCS #8
        std::string label; ///< of OAEP
        /// Where `padding` and `digest` apply when decrypting, in order; the product's defaults hold elsewhere.
        std::vector<Parameter_e> parameters;

        bool operator==(RsaConfig_t const&) const = default;
    };

    virtual ~RsaCrypto() = default;

    /// Keeps none of the record's buffers; repeating a key does not parse it again. After a failure there is no key.
    virtual bool Configure(RsaConfig_t const& config) = 0;
    /// Decrypts one block into a new buffer. False unless configured for that.
    virtual bool Decrypt(ByteSlice const& block, ByteSlice& plaintext) = 0;
    /// The DER SubjectPublicKeyInfo of the configured key, as base64 without armour or line breaks.
    virtual bool GetPublicKey(ByteSlice& publicKey) = 0;
};

} // namespace Vyr
