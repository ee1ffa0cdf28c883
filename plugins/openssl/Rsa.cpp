/*
 * Decrypts RSA blocks with OAEP and SHA-256 through OpenSSL, and exports the public half of a
 * private key. Configure parses the key and, unless only an export is wanted, prepares a
 * decryption context that Decrypt then uses for block after block. A failed Configure leaves
 * neither key nor context, so the other two calls fail until one succeeds.
 */
#include "Products.h"
#include "plugins/common/openssl/Keys.h"

#include <vyr/ca/crypto/RsaCrypto.h>
#include <vyr/foundation/plugin/PluginFactory.h>

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/rsa.h>

namespace Vyr::OpenSsl {
namespace {

/// With no source of passphrases an encrypted key fails, and nobody is prompted at the terminal.
Key ParsePrivateKey(ByteView encoded)
{
    EVP_PKEY* key = nullptr;
    // The null input type and structure let OpenSSL detect the encoding, while "RSA" rules out
    // other kinds of key.
    Handle<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free> const decoder(
        OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr));
    // The decoder advances the pointer and the size, so it gets copies.
    unsigned char const* data = encoded.data();
    size_t size = encoded.size();
    // The result needs no check: on failure the key stays null, which is tested below.
    if (decoder && size > 0)
        OSSL_DECODER_from_data(decoder.get(), &data, &size);
    Key result(key);

    // Some versions of the decoder settle for a public key.
    BIGNUM* exponent = nullptr;
    // Only a private key has the exponent D. It is fetched just as proof, then wiped.
    bool const isPrivate = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &exponent) > 0;
    BN_clear_free(exponent);
    return isPrivate ? std::move(result) : nullptr;
}

bool SetParameter(EVP_PKEY_CTX* context, RsaCrypto::Parameter_e parameter)
{
    switch (parameter) {
    case RsaCrypto::Parameter_e::Padding: return EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) > 0;
    case RsaCrypto::Parameter_e::OaepDigest: return EVP_PKEY_CTX_set_rsa_oaep_md(context, EVP_sha256()) > 0;
    case RsaCrypto::Parameter_e::Mgf1Digest: return EVP_PKEY_CTX_set_rsa_mgf1_md(context, EVP_sha256()) > 0;
    }
    return false;
}

// Takes a copy because OpenSSL's parameter wants a writable pointer. An empty label counts as
// success and sets nothing.
bool SetLabel(EVP_PKEY_CTX* context, std::string label)
{
    OSSL_PARAM const parameters[] = {
        OSSL_PARAM_construct_octet_string(OSSL_ASYM_CIPHER_PARAM_OAEP_LABEL, label.data(), label.size()),
        OSSL_PARAM_construct_end()};
    return label.empty() || EVP_PKEY_CTX_set_params(context, parameters) > 0;
}

KeyContext MakeDecrypter(EVP_PKEY& key, RsaCrypto::RsaConfig_t const& config)
{
    if (config.padding != RsaCrypto::Padding_e::Oaep || config.digest != RsaCrypto::Digest_e::Sha256)
        return nullptr;
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, &key, nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0)
        return nullptr;
    // Parameters are applied in the order given, and the first that fails rejects the whole
    // configuration.
    for (auto const parameter : config.parameters)
        if (!SetParameter(context.get(), parameter))
            return nullptr;
    return SetLabel(context.get(), config.label) ? std::move(context) : nullptr;
}

class Rsa final : public RsaCrypto {
public:
    bool Configure(RsaConfig_t const& config) override
    {
        ErrorScope const errors;
        // The old context belongs to the former settings and must not outlive them, even if this
        // call fails.
        m_Decrypter.reset();
        // Parsing is skipped while the encoded key stays the same.
        if (!m_Key || config.key != m_EncodedKey) {
            m_Key = ParsePrivateKey(config.key);
            m_EncodedKey = config.key.Clone();
        }
        if (m_Key && config.purpose != Purpose_e::ExportPublicKey) {
            m_Decrypter = MakeDecrypter(*m_Key, config);
            // Dropping the key makes this call report failure, and makes the next one parse again
            // even for the same key.
            if (!m_Decrypter)
                m_Key.reset();
        }
        return m_Key != nullptr;
    }

    bool Decrypt(ByteSlice const& block, ByteSlice& plaintext) override
    {
        if (!m_Decrypter)
            return false;
        ErrorScope const errors;
        ByteSlice const buffer(EVP_PKEY_get_size(m_Key.get()));
        size_t size = buffer.size();
        // A block must be as long as the modulus, 256 bytes for a 2048-bit key. The size goes in
        // as the buffer's capacity and comes out as the plaintext's length.
        if (block.size() != size ||
            EVP_PKEY_decrypt(m_Decrypter.get(), buffer.data(), &size, block.data(), block.size()) <= 0)
            return false;
        plaintext = buffer.Sub(0, size);
        return true;
    }

    bool GetPublicKey(ByteSlice& publicKey) override
    {
        ErrorScope const errors;
        return m_Key && ExportPublicKey(*m_Key, publicKey);
    }

private:
    ByteSlice m_EncodedKey;
    Key m_Key;
    KeyContext m_Decrypter;
};

} // namespace

void RegisterRsa(char const* pluginName)
{
    RegisterPluginProduct<RsaCrypto, Rsa>(pluginName);
}

} // namespace Vyr::OpenSsl
