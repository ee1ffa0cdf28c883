/*
 * Computes SHA-256 digests with OpenSSL and registers that implementation as the ShaCrypto product
 * under the given plugin name.
 */
#include "Products.h"

#include <vyr/ca/crypto/ShaCrypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <openssl/sha.h>

namespace Vyr::OpenSsl {
namespace {

class Sha final : public ShaCrypto {
public:
    bool Sha256(ByteSlice const& data, ByteSlice& digest) override
    {
        ByteSlice const result(SHA256_DIGEST_LENGTH);
        if (SHA256(data.data(), data.size(), result.data()) == nullptr)
            return false;
        // Assigned only after success, so a failed call leaves the caller's digest unchanged.
        digest = result;
        return true;
    }
};

} // namespace

void RegisterSha(char const* pluginName)
{
    RegisterPluginProduct<ShaCrypto, Sha>(pluginName);
}

} // namespace Vyr::OpenSsl
