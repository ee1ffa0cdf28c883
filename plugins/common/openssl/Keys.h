#pragma once

#include <vyr/foundation/bits/Bytes.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace Vyr::OpenSsl {

template <typename T, auto FREE>
struct Deleter {
    void operator()(T* object) const { FREE(object); }
};

template <typename T, auto FREE>
using Handle = std::unique_ptr<T, Deleter<T, FREE>>;

using Key = Handle<EVP_PKEY, EVP_PKEY_free>;
using KeyContext = Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

/// Takes what its scope has added off the thread's error queue, where it would mislead a host that uses TLS.
class ErrorScope {
public:
    ErrorScope() { ERR_set_mark(); }
    ~ErrorScope() { ERR_pop_to_mark(); }
    ErrorScope(ErrorScope const&) = delete;
    ErrorScope& operator=(ErrorScope const&) = delete;
};

/// The key's DER SubjectPublicKeyInfo as one line of base64.
inline bool ExportPublicKey(EVP_PKEY const& key, ByteSlice& text)
{
    int const size = i2d_PUBKEY(&key, nullptr);
    if (size <= 0)
        return false;
    ByteSlice const der(size);
    unsigned char* end = der.data();
    if (i2d_PUBKEY(&key, &end) != size)
        return false;
    text = ByteSlice(EVP_ENCODE_LENGTH(der.size()));
    text.Shrink(EVP_EncodeBlock(text.data(), der.data(), size));
    return true;
}

} // namespace Vyr::OpenSsl
