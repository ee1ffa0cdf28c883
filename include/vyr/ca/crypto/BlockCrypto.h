#pragma once

#include <vyr/Export.h>
#include <vyr/foundation/bits/Bytes.h>

namespace Vyr {

/// What the block ciphers have in common. One thread at a time.
class VYR_API BlockCrypto {
public:
    enum class Mode_e : uint32_t { Ecb, Cbc };

    struct Config_t {
        uint32_t keyBits = 0;
        ByteSlice key;
        ByteSlice iv; ///< one block, for Cbc only
        Mode_e mode = Mode_e::Ecb;
    };

    virtual ~BlockCrypto() = default;

    /// Keeps none of the record's buffers. False when the sizes do not fit the cipher, which is then without a key.
    virtual bool Configure(Config_t const& config) = 0;
    /// Decrypts any number of whole blocks in place, chaining from the configured vector anew at every call.
    /// False without a key, or for a part of a block.
    virtual bool Decrypt(ByteSlice& data) = 0;
};

/// DES (FIPS 46-3), a product of the plug-in "ffmpeg". The key's size counts its parity bits.
class VYR_API DesCrypto : public BlockCrypto {
public:
    static constexpr size_t BLOCK_SIZE = 8;
    static constexpr uint32_t KEY_BITS = 64;
};

/// AES-128 (FIPS 197), a product of the plug-in "ffmpeg".
class VYR_API AesCrypto : public BlockCrypto {
public:
    static constexpr size_t BLOCK_SIZE = 16;
    static constexpr uint32_t KEY_BITS = 128;
};

} // namespace Vyr
